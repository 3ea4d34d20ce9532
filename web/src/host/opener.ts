// The link opener: outside URLs go to the user's default handler (browser,
// mail program, an editor's deep link). The host checks each URL against
// its scopes; a refusal rejects with the host's text.
import { invoke } from "./bridge";

export function openUrl(url: string | URL): Promise<void> {
  return invoke<null>("plugin:opener|open_url", { url: String(url) }).then(() => undefined);
}

// Shows the folder that holds `path` in the file manager.
export function revealItemInDir(path: string): Promise<void> {
  return invoke<null>("plugin:opener|reveal_item_in_dir", { path }).then(() => undefined);
}
