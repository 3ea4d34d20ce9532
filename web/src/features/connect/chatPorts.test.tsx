// The page's connect dialog host gives the dialog the signed-in user's MCP
// token and the engine picker.
import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { modelChoice } from "../chat/localEngines";
import { mcpTokenKey } from "./chatPorts";
import { ConnectDialogHost } from "./ConnectDialogHost";
import { connectPorts, resetConnectPorts } from "./ports";

const auth = vi.hoisted(() => ({ user: { uid: "u1", email: "avukat@example.com" } as { uid: string; email: string } | null }));
vi.mock("../auth/AuthProvider", () => ({ useAuth: () => ({ firebaseUser: auth.user }) }));

afterEach(() => {
  cleanup();
  resetConnectPorts();
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("connect dialog host", () => {
  it("installs the signed-in user's token and the engine choice", () => {
    localStorage.setItem(mcpTokenKey("u1")!, "vz_tok_1");
    localStorage.setItem(mcpTokenKey("u2")!, "vz_tok_2");
    localStorage.setItem("velorin-zelt:byo:mcp-token", "legacy");
    const set = vi.spyOn(modelChoice, "set");
    const { rerender } = render(<ConnectDialogHost />);
    expect(connectPorts().storedMcpToken()).toBe("vz_tok_1");
    connectPorts().setEngineChoice("byo:codex");
    expect(set).toHaveBeenCalledWith("byo:codex");

    auth.user = { uid: "u2", email: "b@example.com" };
    rerender(<ConnectDialogHost />);
    expect(connectPorts().storedMcpToken()).toBe("vz_tok_2");
    auth.user = null;
    rerender(<ConnectDialogHost />);
    expect(connectPorts().storedMcpToken()).toBeNull();
  });
});
