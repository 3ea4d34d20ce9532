// The picker's choice of engine and each engine's model and effort, kept per
// device in localStorage and removed on sign-out. Every read tolerates a
// missing or unreadable value and falls back to the store's default.
import { create, type StoreApi, type UseBoundStore } from "zustand";

import { readJson, readText, removeKey, writeJson } from "../../services/storage";
import type { EngineId } from "./store";

export interface LocalEngineRow {
  id: string;
  label: string;
  note: string;
  engine: EngineId;
}

export const LOCAL_ENGINES: readonly LocalEngineRow[] = [
  { id: "byo:claude", label: "Claude", note: "abonelik", engine: "claude" },
  { id: "byo:codex", label: "ChatGPT · Codex", note: "abonelik", engine: "codex" },
  { id: "byo:agy", label: "Gemini · Antigravity", note: "abonelik", engine: "agy" },
  { id: "byo:grok", label: "Grok", note: "X aboneliği", engine: "grok" },
  { id: "byo:cursor", label: "Cursor", note: "abonelik", engine: "cursor" },
  { id: "byo:opencode", label: "OpenCode", note: "kendi sağlayıcıların", engine: "opencode" },
];

export const effortLabels: Record<string, string> = {
  minimal: "en az",
  low: "düşük",
  medium: "orta",
  high: "yüksek",
  xhigh: "çok yüksek",
  max: "en yüksek",
  ultra: "ultra",
};
export const effortLabel = (id: string): string => effortLabels[id] ?? id;

export const CHOICE_KEYS = {
  model: "velorin-zelt:model",
  claude: "velorin-zelt:claude-model",
  codex: "velorin-zelt:codex-model",
  agy: "velorin-zelt:agy-model",
  cursor: "velorin-zelt:cursor-model",
  grok: "velorin-zelt:grok-model",
  opencode: "velorin-zelt:opencode-model",
} as const;

const text = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const pair = (v: unknown): { model: string | null; effort: string | null } => {
  const o = typeof v === "object" && v !== null ? (v as Record<string, unknown>) : {};
  return { model: text(o.model), effort: text(o.effort) };
};

export const validClaudeModel = (m: unknown): m is string => typeof m === "string" && /^[A-Za-z0-9._[\]-]{1,64}$/.test(m) && !m.startsWith("-");

interface PairStore {
  model: string | null;
  effort: string | null;
  set(choice: { model?: string | null; effort?: string | null }): void;
  reset(): void;
}
interface OneStore {
  model: string | null;
  set(model: string | null): void;
  reset(): void;
}

function pairStore(key: string, read: () => { model: string | null; effort: string | null }, defaults: { model: string | null; effort: string | null }): UseBoundStore<StoreApi<PairStore>> {
  return create<PairStore>((set, get) => ({
    ...read(),
    set: (choice) => {
      const next = { model: choice.model === undefined ? get().model : choice.model, effort: choice.effort === undefined ? get().effort : choice.effort };
      set(next);
      writeJson(key, next, { notify: false });
    },
    reset: () => set(defaults),
  }));
}

function oneStore(key: string): UseBoundStore<StoreApi<OneStore>> {
  return create<OneStore>((set) => ({
    model: text(readJson<unknown>(key, null)),
    set: (model) => {
      set({ model });
      writeJson(key, model, { notify: false });
    },
    reset: () => set({ model: null }),
  }));
}

function readClaude(): { model: string; effort: string | null } {
  const { model, effort } = pair(readJson<unknown>(CHOICE_KEYS.claude, null));
  return { model: validClaudeModel(model) ? model : "sonnet", effort };
}

export const useClaudeModelStore = pairStore(CHOICE_KEYS.claude, readClaude, { model: "sonnet", effort: null });
export const useCodexModelStore = pairStore(CHOICE_KEYS.codex, () => pair(readJson<unknown>(CHOICE_KEYS.codex, null)), { model: null, effort: null });
export const useGrokModelStore = pairStore(CHOICE_KEYS.grok, () => pair(readJson<unknown>(CHOICE_KEYS.grok, null)), { model: null, effort: null });
export const useAntigravityModelStore = oneStore(CHOICE_KEYS.agy);
export const useCursorModelStore = oneStore(CHOICE_KEYS.cursor);
export const useOpencodeModelStore = oneStore(CHOICE_KEYS.opencode);

const engineIds = new Set(LOCAL_ENGINES.map((r) => r.id));

// The stored engine choice; an old "byo:sonnet"/"byo:opus" becomes
// "byo:claude" once, with that Claude model and no effort.
function readModelChoice(): string | null {
  const raw = readJson<unknown>(CHOICE_KEYS.model, null);
  if (raw === "byo:sonnet" || raw === "byo:opus") {
    useClaudeModelStore.getState().set({ model: raw.slice(4), effort: null });
    writeJson(CHOICE_KEYS.model, "byo:claude", { notify: false });
    return "byo:claude";
  }
  return typeof raw === "string" && engineIds.has(raw) ? raw : null;
}

interface ModelChoiceState {
  choice: string | null;
  set(choice: string | null): void;
  reset(): void;
}

export const useModelChoiceStore = create<ModelChoiceState>((set) => ({
  choice: readModelChoice(),
  set: (choice) => {
    const next = choice && engineIds.has(choice) ? choice : null;
    set({ choice: next });
    writeJson(CHOICE_KEYS.model, next, { notify: false });
  },
  reset: () => set({ choice: null }),
}));

export function engineOfChoice(choice: string | null): EngineId | null {
  return LOCAL_ENGINES.find((r) => r.id === choice)?.engine ?? null;
}

export function engineChoiceFor(engine: string | null | undefined): string {
  return LOCAL_ENGINES.find((r) => r.engine === engine)?.id ?? "byo:claude";
}

// On sign-out: the seven keys go and every store returns to its default.
export function clearEngineChoices(): void {
  for (const key of Object.values(CHOICE_KEYS)) removeKey(key);
  for (const s of [useModelChoiceStore, useClaudeModelStore, useCodexModelStore, useGrokModelStore, useAntigravityModelStore, useCursorModelStore, useOpencodeModelStore]) {
    s.getState().reset();
  }
}

// Re-reads every store from storage (tests, and a page that changed the keys
// from elsewhere).
export function reloadEngineChoices(): void {
  useClaudeModelStore.setState(readClaude());
  useCodexModelStore.setState(pair(readJson<unknown>(CHOICE_KEYS.codex, null)));
  useGrokModelStore.setState(pair(readJson<unknown>(CHOICE_KEYS.grok, null)));
  useAntigravityModelStore.setState({ model: text(readJson<unknown>(CHOICE_KEYS.agy, null)) });
  useCursorModelStore.setState({ model: text(readJson<unknown>(CHOICE_KEYS.cursor, null)) });
  useOpencodeModelStore.setState({ model: text(readJson<unknown>(CHOICE_KEYS.opencode, null)) });
  useModelChoiceStore.setState({ choice: readModelChoice() });
}

export const WEB_SEARCH_KEY = "velorin-zelt:byo:web-search";
export const readWebSearch = (): boolean => readText(WEB_SEARCH_KEY) !== "0";
