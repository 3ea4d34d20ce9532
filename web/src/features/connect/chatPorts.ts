// The connect dialog's share of the local-engine chat: the signed-in
// user's MCP token (for the access check) and the engine picker's choice
// (for "Burada … ile çalış"). Installed by the dialog's host for the user
// who is signed in.
import { modelChoice } from "../chat/localEngines";
import { installConnectPorts } from "./ports";

// Where the chat keeps the user's MCP token (the user-scoped local-storage key).
export function mcpTokenKey(uid: string): string {
  return `velorin-zelt:u:${uid}:byo:mcp-token`;
}

export function installChatPorts(uid: string | null): void {
  installConnectPorts({
    storedMcpToken: () => {
      if (!uid) return null;
      try {
        return localStorage.getItem(mcpTokenKey(uid)) || null;
      } catch {
        return null; // unreadable storage reads as no token
      }
    },
    setEngineChoice: (choice) => modelChoice.set(choice),
  });
}
