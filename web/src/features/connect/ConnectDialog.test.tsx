// The connect dialog as the user sees it, against a fake host: rows,
// polling while a flow runs, closing rules and the ready panel.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { ClientId, ClientState } from "./clients";
import { ConnectDialog } from "./ConnectDialog";
import { openConnectDialog, resetConnect, useConnectDialogStore } from "./connectStore";
import { installConnectPorts, resetConnectPorts } from "./ports";

const absent: ClientState = { installed: false, connected: false, entry: "missing", problem: null, outdated: false, signed_in: null, add_name: "velorin" };
let status: Partial<Record<ClientId, ClientState>>;
let calls: Array<[string, unknown]>;
let emitStep: ((payload: unknown) => void) | null;

beforeEach(() => {
  vi.useFakeTimers();
  status = {};
  calls = [];
  emitStep = null;
  installConnectPorts({
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === "connect_status") return structuredClone(status);
      if (cmd === "connect_client_status") return structuredClone(status[(args as { client: ClientId }).client] ?? absent);
      if (cmd === "connect_cli") return new Promise(() => {});
      return null;
    },
    listen: async (_event, handler) => {
      emitStep = (payload) => handler({ event: "connect-step", payload });
      return () => (emitStep = null);
    },
    openUrl: async () => {},
    storedMcpToken: () => null,
    now: () => Date.now(),
  });
  resetConnect();
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  resetConnectPorts();
  vi.useRealTimers();
});

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const row = (name: string) => screen.getByText(name, { selector: ".connect-name" }).closest("li")!;

describe("connect dialog", () => {
  it("shows each app's state and marks a connected client ready without a token to try", async () => {
    status = { codex: { ...absent, installed: true, entry: "ok", connected: true, signed_in: true }, agy: { ...absent } };
    render(<ConnectDialog />);
    act(() => openConnectDialog());
    await settle();
    expect(screen.getByRole("dialog", { name: "velorin’ı yapay zekâna ekle" })).toBeTruthy();
    expect(within(row("ChatGPT")).getByText("velorin eklendi")).toBeTruthy();
    expect(within(row("ChatGPT")).getByText("✓ Hazır")).toBeTruthy();
    expect(within(row("Gemini")).getByRole("button", { name: "İndir" })).toBeTruthy();
    expect(within(row("Gemini")).getByText("Google Antigravity uygulamasında · bu Mac’te yok")).toBeTruthy();
    expect(within(row("Grok")).getByRole("button", { name: "Ekle" })).toBeTruthy();
    expect(screen.queryByText("Cursor", { selector: ".connect-name" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /Geliştirici araçları/ }));
    expect(within(row("Cursor")).getByRole("button", { name: "İndir" })).toBeTruthy();
    expect(localStorage.getItem("velorin-zelt:connect:dev-open")).toBe("1");
  });

  it("polls a running flow every 4 s, relabels it from progress events, and keeps it open on a backdrop click", async () => {
    status = { grok: { ...absent, installed: true } };
    render(<ConnectDialog />);
    act(() => openConnectDialog());
    await settle();
    fireEvent.click(within(row("Grok")).getByRole("button", { name: "Ekle" }));
    await settle();
    expect(within(row("Grok")).getByText("Ekleniyor…")).toBeTruthy();
    act(() => emitStep?.({ client: "grok", step: "login" }));
    expect(within(row("Grok")).getByText("Tarayıcıda izin bekleniyor…")).toBeTruthy();
    expect(row("Grok").getAttribute("aria-describedby")).toBe("connect-steps-grok");

    const polls = () => calls.filter(([c, a]) => c === "connect_client_status" && (a as { client: string }).client === "grok").length;
    const before = polls();
    await act(() => vi.advanceTimersByTimeAsync(4000));
    expect(polls()).toBe(before + 1);
    await act(() => vi.advanceTimersByTimeAsync(8000));
    expect(polls()).toBe(before + 3);

    fireEvent.mouseDown(document.querySelector(".connect-backdrop")!);
    expect(useConnectDialogStore.getState().open).toBe(true);
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(useConnectDialogStore.getState().open).toBe(false);
    expect(screen.queryByRole("dialog")).toBeNull();
    // Closed: no more polling, but the flow is still there on reopening.
    await act(() => vi.advanceTimersByTimeAsync(8000));
    expect(polls()).toBe(before + 3);
    act(() => openConnectDialog());
    await settle();
    expect(within(row("Grok")).getByText("Tarayıcıda izin bekleniyor…")).toBeTruthy();
  });

  it("closes on a backdrop click when nothing runs and offers to work here after a flow completes", async () => {
    status = { claude_code: { ...absent, installed: true } };
    const setEngineChoice = vi.fn();
    installConnectPorts({
      setEngineChoice,
      invoke: async (cmd, args) => {
        calls.push([cmd, args]);
        if (cmd === "connect_cli") {
          status.claude_code = { ...absent, installed: true, entry: "ok", connected: true, signed_in: true };
          return null;
        }
        if (cmd === "connect_status") return structuredClone(status);
        if (cmd === "connect_client_status") return structuredClone(status[(args as { client: ClientId }).client] ?? absent);
        return null;
      },
    });
    render(<ConnectDialog />);
    act(() => openConnectDialog());
    await settle();
    fireEvent.click(screen.getByRole("button", { name: /Geliştirici araçları/ }));
    fireEvent.click(within(row("Claude Code")).getByRole("button", { name: "Ekle" }));
    await settle();
    expect(within(row("Claude Code")).getByText(/velorin artık Claude Code’da kullanılabilir\./)).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe("Claude Code için velorin hazır.");
    fireEvent.click(within(row("Claude Code")).getByRole("button", { name: "Burada Claude Code ile çalış" }));
    expect(setEngineChoice).toHaveBeenCalledWith("byo:claude");
    expect(useConnectDialogStore.getState().open).toBe(false);

    act(() => openConnectDialog());
    await settle();
    fireEvent.mouseDown(document.querySelector(".connect-backdrop")!);
    expect(useConnectDialogStore.getState().open).toBe(false);
  });
});
