// The picker's choice of engine and each engine's model and effort, kept per
// device in localStorage and removed on sign-out. Every read tolerates a
// missing or unreadable value and falls back to the store's default.
import { create, type StoreApi, type UseBoundStore } from "zustand";

import { readJson, readText, removeKey, writeJson } from "../../services/storage";
import { CHOICE_KEYS, readModelChoice, useModelChoiceStore } from "./engineChoice";

export * from "./engineChoice";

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
  // The engine choice first: it may move an old Claude choice to its key.
  useModelChoiceStore.setState({ choice: readModelChoice() });
  useClaudeModelStore.setState(readClaude());
  useCodexModelStore.setState(pair(readJson<unknown>(CHOICE_KEYS.codex, null)));
  useGrokModelStore.setState(pair(readJson<unknown>(CHOICE_KEYS.grok, null)));
  useAntigravityModelStore.setState({ model: text(readJson<unknown>(CHOICE_KEYS.agy, null)) });
  useCursorModelStore.setState({ model: text(readJson<unknown>(CHOICE_KEYS.cursor, null)) });
  useOpencodeModelStore.setState({ model: text(readJson<unknown>(CHOICE_KEYS.opencode, null)) });
}

export const WEB_SEARCH_KEY = "velorin-zelt:byo:web-search";
export const readWebSearch = (): boolean => readText(WEB_SEARCH_KEY) !== "0";
