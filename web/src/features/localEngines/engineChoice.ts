// The engine picker's choice of engine (null: the service), the store every
// account's chat reads; the engines' model and effort stores live in
// choices.ts, which staff screens load.
import { create } from "zustand";

import { readJson, writeJson } from "../../services/storage";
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

export const CHOICE_KEYS = {
  model: "velorin-zelt:model",
  claude: "velorin-zelt:claude-model",
  codex: "velorin-zelt:codex-model",
  agy: "velorin-zelt:agy-model",
  cursor: "velorin-zelt:cursor-model",
  grok: "velorin-zelt:grok-model",
  opencode: "velorin-zelt:opencode-model",
} as const;

const engineIds = new Set(LOCAL_ENGINES.map((r) => r.id));

// The stored engine choice; an old "byo:sonnet"/"byo:opus" becomes
// "byo:claude" once, with that Claude model and no effort.
export function readModelChoice(): string | null {
  const raw = readJson<unknown>(CHOICE_KEYS.model, null);
  if (raw === "byo:sonnet" || raw === "byo:opus") {
    // Written where the Claude model store reads it (it is created after this one).
    writeJson(CHOICE_KEYS.claude, { model: raw.slice(4), effort: null }, { notify: false });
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
