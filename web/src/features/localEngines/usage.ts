// What the local engines report while they answer: Claude's rate-limit
// windows and costs, Codex's pushed limits, per-conversation token use, and
// the sign-in issues the usage panel offers a re-login for. In memory only,
// except the web-search switch, which is a device preference.
import { create } from "zustand";

import { writeText } from "../../services/storage";
import { registerReset } from "../../stores/registry";
import { readWebSearch, WEB_SEARCH_KEY } from "./choices";

export interface LimitWindow {
  utilization: number;
  resetsAt?: number;
  status: string;
  window: string;
}

export interface Usage {
  input: number;
  cached: number;
  output: number;
  reasoning: number;
  cost?: number;
}

interface UsageFigures {
  conv: Usage;
  last: Usage | null;
}

export type UsageEngine = "codex" | "agy" | "cursor" | "grok" | "opencode";

interface EngineUsageState {
  limits: Record<string, LimitWindow>;
  limit: LimitWindow | null;
  convCost: Record<string, number>;
  lastCost: number | null;
  codexLimits: unknown;
  usage: Record<UsageEngine, Record<string, UsageFigures>>;
  webSearch: boolean;
  setLimit(window: Partial<LimitWindow>): void;
  addCost(conversation: string, usd: number): void;
  setCodexLimits(limits: unknown): void;
  addCodexUsage(conversation: string, totals: Usage): void;
  addAgyUsage(conversation: string, totals: Usage): void;
  addCursorUsage(conversation: string, turn: Usage): void;
  addGrokUsage(conversation: string, turn: Usage): void;
  addOpencodeUsage(conversation: string, turn: Usage): void;
  setWebSearch(on: boolean): void;
  reset(): void;
}

const zero: Usage = { input: 0, cached: 0, output: 0, reasoning: 0 };
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
export function usageOf(u: Partial<Usage>, withCost = false): Usage {
  const out: Usage = { input: num(u.input), cached: num(u.cached), output: num(u.output), reasoning: num(u.reasoning) };
  if (withCost) out.cost = num(u.cost);
  return out;
}
const diff = (a: Usage, b: Usage): Usage => ({ input: a.input - b.input, cached: a.cached - b.cached, output: a.output - b.output, reasoning: a.reasoning - b.reasoning });
const sum = (a: Usage, b: Usage, withCost: boolean): Usage => {
  const out = { input: a.input + b.input, cached: a.cached + b.cached, output: a.output + b.output, reasoning: a.reasoning + b.reasoning } as Usage;
  if (withCost) out.cost = num(a.cost) + num(b.cost);
  return out;
};

const emptyUsage = (): Record<UsageEngine, Record<string, UsageFigures>> => ({ codex: {}, agy: {}, cursor: {}, grok: {}, opencode: {} });

function highest(limits: Record<string, LimitWindow>): LimitWindow | null {
  let best: LimitWindow | null = null;
  for (const w of Object.values(limits)) if (!best || w.utilization > best.utilization) best = w;
  return best;
}

export const useEngineUsageStore = create<EngineUsageState>((set, get) => {
  // Engines that report running totals per session: the totals are the
  // conversation's figure, the step since the previous totals the answer's.
  const totals = (engine: UsageEngine) => (conversation: string, t: Usage) => {
    const now = usageOf(t);
    const before = get().usage[engine][conversation];
    const figures = { conv: now, last: before ? diff(now, before.conv) : null };
    set((s) => ({ usage: { ...s.usage, [engine]: { ...s.usage[engine], [conversation]: figures } } }));
  };
  // Engines that report per turn: the turn is the answer's figure and adds
  // to the conversation's.
  const perTurn = (engine: UsageEngine, withCost = false) => (conversation: string, t: Usage) => {
    const turn = usageOf(t, withCost);
    const before = get().usage[engine][conversation]?.conv ?? (withCost ? { ...zero, cost: 0 } : zero);
    const figures = { conv: sum(before, turn, withCost), last: turn };
    set((s) => ({ usage: { ...s.usage, [engine]: { ...s.usage[engine], [conversation]: figures } } }));
  };
  return {
    limits: {},
    limit: null,
    convCost: {},
    lastCost: null,
    codexLimits: null,
    usage: emptyUsage(),
    webSearch: readWebSearch(),
    setLimit: (w) => {
      const name = w.window || "five_hour";
      const limits = { ...get().limits, [name]: { utilization: num(w.utilization), resetsAt: w.resetsAt, status: w.status ?? "", window: name } };
      set({ limits, limit: highest(limits) });
    },
    addCost: (conversation, usd) => {
      if (!Number.isFinite(usd)) return;
      set((s) => ({ convCost: { ...s.convCost, [conversation]: (s.convCost[conversation] ?? 0) + usd }, lastCost: usd }));
    },
    setCodexLimits: (limits) => set({ codexLimits: limits ?? null }),
    addCodexUsage: totals("codex"),
    addAgyUsage: totals("agy"),
    addCursorUsage: perTurn("cursor"),
    addGrokUsage: perTurn("grok"),
    addOpencodeUsage: perTurn("opencode", true),
    setWebSearch: (on) => {
      set({ webSearch: on });
      writeText(WEB_SEARCH_KEY, on ? "1" : "0", { notify: false });
    },
    reset: () => set({ limits: {}, limit: null, convCost: {}, lastCost: null, codexLimits: null, usage: emptyUsage() }),
  };
});
registerReset(() => useEngineUsageStore.getState().reset());

export type EngineIssue = "auth_expired" | "not_logged_in";

interface EngineIssueState {
  issues: Record<string, EngineIssue>;
  report(engine: string, kind: EngineIssue): void;
  clear(engine: string): void;
  reset(): void;
}

export const useEngineIssueStore = create<EngineIssueState>((set, get) => ({
  issues: {},
  report: (engine, kind) => {
    if (get().issues[engine] === kind) return;
    set((s) => ({ issues: { ...s.issues, [engine]: kind } }));
  },
  clear: (engine) => {
    if (!(engine in get().issues)) return;
    set((s) => {
      const next = { ...s.issues };
      delete next[engine];
      return { issues: next };
    });
  },
  reset: () => set({ issues: {} }),
}));
registerReset(() => useEngineIssueStore.getState().reset());
