// The connect dialog's share of the local-engine chat: the signed-in
// user's MCP token (for the access check) and the engine picker's choice
// (for "Burada … ile çalış"). Installed by the dialog's host for the user
// who is signed in.
import { readText } from "../../services/storage";
import { modelChoice } from "../chat/localEngines";
import { mcpTokenKey } from "../localEngines/mcpToken";
import { installConnectPorts } from "./ports";

export { mcpTokenKey };

export function installChatPorts(uid: string | null): void {
  installConnectPorts({
    storedMcpToken: () => {
      const key = mcpTokenKey(uid);
      return (key && readText(key)) || null;
    },
    setEngineChoice: (choice) => modelChoice.set(choice),
  });
}
