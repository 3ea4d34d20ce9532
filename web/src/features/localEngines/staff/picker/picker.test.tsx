// The engine picker's menus, each engine's usage panel in every state, the
// status poll's timing, and the picker as a user drives it.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../../../../host/commands", () => ({ invokeCommand: (...a: unknown[]) => invoke(...a), listenEvent: async () => () => {} }));

const { useChatStore } = await import("../../../chat/chatStore");
const choices = await import("../../choices");
const { useEngineIssueStore, useEngineUsageStore } = await import("../../usage");
const m = await import("./models");
const f = await import("./figures");
const { UsagePanel } = await import("./UsagePanel");
const { useEngineStatusPoll } = await import("./poll");
const { default: EnginePicker } = await import("./EnginePicker");

beforeEach(() => {
  localStorage.clear();
  invoke.mockReset();
  choices.clearEngineChoices();
  useEngineUsageStore.getState().reset();
  useEngineIssueStore.getState().reset();
  useChatStore.setState({ conversationId: "local-1", isStreaming: false });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const claudeList = [
  { id: "opus", label: "Claude Opus", description: "En güçlü", efforts: ["low", "high"] },
  { id: "claude-sonnet-4", label: "Claude Sonnet 4", description: null, efforts: [] },
];
const codexList = [
  { slug: "gpt-a", name: "GPT A", description: "hızlı", default_effort: "medium", efforts: ["low", "medium", "high"] },
  { slug: "gpt-b", name: "GPT B", description: null, default_effort: null, efforts: [] },
];
const agyList = ["Gemini 3 Pro (high)", "Gemini 3 Flash (low)", "Gemini 3 Flash (medium)", "Claude X"];

describe("model menus", () => {
  it.each([
    ["Claude: a stored '-x' is ignored for sonnet on the fallback list", () => m.claudeMenu([], { model: "-x", effort: "high" }), "sonnet", "Sonnet · yüksek", undefined],
    ["Claude: a valid stored id with an empty list keeps it with the fallback efforts", () => m.claudeMenu([], { model: "claude-x-1", effort: null }), "claude-x-1", "claude-x-1 · varsayılan", undefined],
    ["Claude: a real list corrects a stored model it lacks", () => m.claudeMenu(claudeList, { model: "sonnet", effort: "max" }), "opus", "Opus · varsayılan", { model: "opus", effort: null }],
    ["Codex: a slug no longer offered becomes the first, effort cleared", () => m.codexMenu(codexList, { model: "gone", effort: "high" }), "gpt-a", "GPT A · orta", { model: "gpt-a", effort: null }],
    ["Codex: the stored effort when offered", () => m.codexMenu(codexList, { model: "gpt-a", effort: "high" }), "gpt-a", "GPT A · yüksek", undefined],
    ["Antigravity: Flash at medium by default", () => m.agyMenu(agyList, { model: null }), "Gemini 3 Flash", "Gemini 3 Flash · orta", undefined],
    ["Cursor: the model marked default", () => m.cursorMenu([{ id: "a", name: "A" }, { id: "auto", name: "Auto" }, { id: "d", name: "D", default: true }], { model: null }), "d", "D", undefined],
    ["Grok: the status's default and its default effort", () => m.grokMenu([{ id: "g1" }, { id: "g2", name: "Grok 2", efforts: [{ id: "low" }, { id: "deep", label: "Derin", default: true }] }], "g2", { model: null }, true), "g2", "Grok 2 · Derin", undefined],
    ["OpenCode: the first model not of the opencode provider", () => m.opencodeMenu([{ id: "opencode/x", provider: "opencode" }, { id: "anthropic/y", name: "Y", provider: "anthropic" }], { model: null }), "anthropic/y", "Y", undefined],
  ])("%s", (_name, make, current, button, fix) => {
    const menu = make();
    expect(menu.current).toBe(current);
    expect(menu.button).toBe(button);
    expect(menu.fix).toEqual(fix);
  });

  it("marks aliases, keeps efforts a new model offers, and switches Antigravity bases by level", () => {
    const claude = m.claudeMenu(claudeList, { model: "opus", effort: "high" });
    expect(claude.rows.map((r) => [r.mark, r.tip])).toEqual([["en yeni", "opus · En güçlü"], [undefined, "claude-sonnet-4"]]);
    expect(claude.efforts.map((e) => e.label)).toEqual(["varsayılan", "düşük", "yüksek"]);
    expect(claude.pick("claude-sonnet-4")).toEqual({ model: "claude-sonnet-4", effort: null });
    const agy = m.agyMenu(agyList, { model: "Gemini 3 Flash (low)" });
    expect(agy.rows.map((r) => r.id)).toEqual(["Gemini 3 Pro", "Gemini 3 Flash", "Claude X"]);
    expect(agy.pick("Gemini 3 Pro")).toEqual({ model: "Gemini 3 Pro (high)" });
    expect(m.agyMenu(agyList, { model: "Gemini 3 Pro (high)" }).pick("Gemini 3 Flash")).toEqual({ model: "Gemini 3 Flash (medium)" });
    expect(agy.efforts.map((e) => e.label)).toEqual(["düşük", "orta"]);
    const rows = Array.from({ length: 250 }, (_, i) => ({ id: `m${i}`, label: i === 7 ? "İNCE" : `Model ${i}` }));
    expect(m.filterRows(rows, "", 200)).toHaveLength(200);
    expect(m.filterRows(rows, "ince", 200).map((r) => r.id)).toEqual(["m7"]);
    expect(m.grokMenu([], null, { model: null }, false).notice).toMatch(/^Hesabındaki tüm modeller/);
  });

  it.each([
    [300, "ChatGPT 5 saatlik limit"],
    [10_080, "ChatGPT haftalık limit"],
    [2_880, "ChatGPT 2 günlük limit"],
    [0, "ChatGPT limiti"],
  ])("a Codex window of %i minutes is '%s'", (minutes, label) => {
    expect(f.codexWindowLabel(minutes)).toBe(label);
  });

  it("writes figures the Turkish way and walks Grok's billing", () => {
    expect([f.tokens(1234), f.tokens(999), f.cost(0.01234), f.cost(1.5)]).toEqual(["1,2K", "999", "$0.0123", "$1.500"]);
    expect(f.claudeWindowOrder(["seven_day_opus", "five_hour", "seven_day", "a_b"]).map(f.claudeWindowLabel)).toEqual([
      "Claude 5 saatlik limit",
      "Claude haftalık limit",
      "Claude a b limit",
      "Claude Opus haftalık limit",
    ]);
    expect(f.grokFigures({ plan: { tier: "SuperGrok", usage: { utilization: 0.42, name: "x" } }, credits: [{ balance: 5 }] })).toEqual([
      { label: "plan · tier", value: "SuperGrok" },
      { label: "usage · utilization", value: "%42" },
      { label: "credits · balance", value: "5" },
    ]);
  });
});

const found = (extra = {}) => ({ found: true, path: "/x", version: "1.0", logged_in: true, error: null, ...extra });
const panel = (engine: any, status: any, extra = {}) => render(<UsagePanel engine={engine} status={status} model="model-x" effort="high" codexLimits={null} {...extra} />);

describe("usage panels", () => {
  it.each([
    ["claude", null, "Claude Code denetleniyor…"],
    ["claude", found({ found: false }), "Bu Mac'te Claude Code kurulu değil. Kurulum:"],
    ["claude", found({ logged_in: false }), "Claude'a bağlan"],
    ["claude", found({ email: "a@b.c", subscription: "max" }), "a@b.c · max"],
    ["codex", found({ found: false }), "ChatGPT'yi indir"],
    ["codex", found({ logged_in: false }), "ChatGPT'ye bağlan"],
    ["codex", found({ version: "codex-cli 0.5", auth_method: "api_key" }), "Codex API anahtarıyla giriş yapmış"],
    ["agy", found({ found: false }), "Antigravity'yi indir"],
    ["agy", found({ logged_in: false, error: "ilk satır\nikinci" }), "ilk satır"],
    ["agy", found({ models: agyList }), "Google kotası okunamadı."],
    ["cursor", found({ found: false }), "Cursor CLI'ı indir"],
    ["cursor", found({ logged_in: false }), "Cursor'a bağlan"],
    ["cursor", found({ plan: "Pro", email: "c@d.e" }), "Kendi Cursor aboneliğin · Pro"],
    ["grok", found({ found: false }), "Grok CLI'ı indir"],
    ["grok", found({ logged_in: false }), "Grok'a bağlan"],
    ["grok", found({ subscription: [{ tier: "SuperGrok" }], billing: [] }), "Kendi X aboneliğin (Grok) · SuperGrok"],
    ["opencode", found({ found: false }), "OpenCode'u indir"],
    ["opencode", found({ logged_in: false }), "Sağlayıcıya bağlan"],
    ["opencode", found({ providers: [{ name: "Anthropic" }, { name: "GitHub Copilot" }] }), "Girişler: Anthropic, GitHub Copilot"],
  ])("%s: %j shows “%s”", (engine, status, text) => {
    invoke.mockResolvedValue(null);
    panel(engine, status);
    expect(screen.getAllByText((_c, el) => !!el && (el.textContent ?? "").includes(text) && ![...el.children].some((c) => (c.textContent ?? "").includes(text))).length).toBeGreaterThan(0);
  });

  it("shows Claude's windows and cost, Codex's bars and tokens, Antigravity's Gemini buckets", async () => {
    useEngineUsageStore.getState().setLimit({ window: "seven_day_opus", utilization: 0.9, status: "allowed" });
    useEngineUsageStore.getState().setLimit({ window: "five_hour", utilization: 0.2, status: "allowed" });
    useEngineUsageStore.getState().addCost("local-1", 0.0123);
    const { container, unmount } = panel("claude", found());
    expect([...container.querySelectorAll("[data-limit]")].map((e) => e.textContent)).toEqual(["Claude 5 saatlik limit%20 kullanıldı", "Claude Opus haftalık limit%90 kullanıldı"]);
    expect(container.textContent).toContain("$0.0123 · aboneliğe dahil");
    unmount();

    useEngineUsageStore.getState().addCodexUsage("local-1", { input: 1000, cached: 200, output: 50, reasoning: 0 });
    useEngineUsageStore.getState().addCodexUsage("local-1", { input: 2500, cached: 300, output: 80, reasoning: 0 });
    const codex = panel("codex", found(), { codexLimits: { primary: { used_percent: 120, window_minutes: 300 }, secondary: { used_percent: 12.4, window_minutes: 10_080 } } });
    expect([...codex.container.querySelectorAll("[data-limit]")].map((e) => e.textContent)).toEqual(["ChatGPT 5 saatlik limit%100 kullanıldı", "ChatGPT haftalık limit%12 kullanıldı"]);
    expect(codex.container.textContent).toContain("1,5K giriş (100 önb.) · 30 çıkış");
    expect(codex.container.textContent).toContain("2,6K token · aboneliğe dahil");
    codex.unmount();

    invoke.mockResolvedValue({ groups: [{ name: "Gemini Models", buckets: [{ window: "weekly", remaining_fraction: 0.25 }, { window: "5h" }] }, { name: "Claude", buckets: [{ window: "5h", remaining_fraction: 0 }] }] });
    const agy = panel("agy", found({ models: agyList }));
    await screen.findByText("Gemini haftalık limit");
    expect([...agy.container.querySelectorAll("[data-limit]")].map((e) => e.textContent)).toEqual(["Gemini haftalık limit%75 kullanıldı", "Gemini 5 saatlik limit%0 kullanıldı"]);
    expect(invoke).toHaveBeenCalledWith("agy_usage", {});
  });

  it("a re-login row opens the engine's login and clears the issue", () => {
    invoke.mockResolvedValue(null);
    useEngineIssueStore.getState().report("grok", "auth_expired");
    panel("grok", found());
    expect(screen.getByText("Grok girişinin süresi dolmuş ya da iptal edilmiş.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Yeniden bağlan" }));
    expect(useEngineIssueStore.getState().issues).toEqual({});
    return vi.waitFor(() => expect(invoke).toHaveBeenCalledWith("grok_open_login", {}));
  });
});

describe("status poll", () => {
  function Probe({ fetcher, settled }: { fetcher: () => Promise<number>; settled: (v: number) => boolean }) {
    const { value } = useEngineStatusPoll(fetcher, settled);
    return <span data-testid="v">{String(value)}</span>;
  }

  it("asks every 8 s until settled, then on focus at most every 5 minutes and after each answer", async () => {
    vi.useFakeTimers();
    let n = 0;
    const fetcher = vi.fn(async () => ++n);
    render(<Probe fetcher={fetcher} settled={(v) => v >= 3} />);
    await act(async () => {});
    expect(fetcher).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(8_000));
    await act(() => vi.advanceTimersByTimeAsync(8_000));
    expect(fetcher).toHaveBeenCalledTimes(3);
    await act(() => vi.advanceTimersByTimeAsync(40_000));
    expect(fetcher).toHaveBeenCalledTimes(3);
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(fetcher).toHaveBeenCalledTimes(3);
    await act(() => vi.advanceTimersByTimeAsync(300_000));
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(fetcher).toHaveBeenCalledTimes(4);
    await act(async () => {});
    act(() => useChatStore.setState({ isStreaming: true }));
    act(() => useChatStore.setState({ isStreaming: false }));
    expect(fetcher).toHaveBeenCalledTimes(5);
  });
});

describe("engine picker", () => {
  it("offers the service and the six engines, and shows the chosen engine's model and usage", async () => {
    invoke.mockImplementation(async (cmd: string) => {
      if (cmd === "codex_status") return found({ auth_method: "chatgpt" });
      if (cmd === "codex_models") return codexList;
      if (cmd === "codex_rate_limits") return { primary: { used_percent: 42, window_minutes: 300 }, secondary: null };
      return null;
    });
    render(<EnginePicker />);
    fireEvent.click(screen.getByRole("button", { name: "Motor" }));
    expect(screen.getAllByRole("menuitemradio").map((e) => e.textContent)).toEqual([
      "avelorinKarar, mevzuat ve doktrin",
      "ClaudeKarar ve mevzuatClaude Code",
      "ChatGPT · CodexKarar ve mevzuatCodex CLI",
      "Gemini · AntigravityKarar ve mevzuatAntigravity CLI",
      "GrokKarar ve mevzuatX aboneliği",
      "CursorKarar ve mevzuatCursor CLI",
      "OpenCodeKarar ve mevzuatkendi sağlayıcıların",
    ]);
    fireEvent.click(screen.getByRole("menuitemradio", { name: /ChatGPT · Codex/ }));
    expect(choices.useModelChoiceStore.getState().choice).toBe("byo:codex");
    expect(screen.getByText("Doktrin taraması yalnız velorin asistanında.")).toBeTruthy();
    await screen.findByRole("button", { name: "Model" });
    expect(choices.useCodexModelStore.getState()).toMatchObject({ model: "gpt-a", effort: null });
    fireEvent.click(screen.getByRole("button", { name: "Kullanım" }));
    await screen.findByText("ChatGPT 5 saatlik limit");
    expect(screen.getByText("%42 kullanıldı")).toBeTruthy();
    act(() => useChatStore.setState({ isStreaming: true }));
    expect((screen.getByRole("button", { name: "Motor" }) as HTMLButtonElement).disabled).toBe(true);
  });
});
