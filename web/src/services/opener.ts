// Opens an outside address in the user's browser through the host's link
// opener (which checks it against its scopes). A refusal rejects with the
// host's text; callers that have nothing else to try ignore it.
import { invokeCommand } from "../host/commands";

export function openExternalUrl(url: string): Promise<void> {
  return invokeCommand("plugin:opener|open_url", { url, with: null }).then(() => undefined);
}
