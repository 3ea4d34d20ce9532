// The engines' status checks before a turn: installed, signed in, and the
// model to use. Antigravity, Cursor, Grok and OpenCode keep a good status
// for ten minutes; a failing turn drops it.
import { engineInstallPages } from "../../../config/settings";
import { invokeCommand, type EngineStatus } from "../../../host/commands";
import { useAntigravityModelStore, useCodexModelStore, useCursorModelStore, useGrokModelStore, useOpencodeModelStore } from "../choices";
import { MSG } from "../messages";
import type { EngineId } from "../store";

export const STATUS_CACHE_MS = 10 * 60 * 1000;

type Status = EngineStatus & { models?: unknown; default_model?: unknown };
const cache = new Map<string, { at: number; status: Status }>();

export function dropCachedStatus(engine: string): void {
  cache.delete(engine);
}

// Tests only.
export function clearStatusCaches(): void {
  cache.clear();
}

export const statusCommand = {
  claude: "byo_status",
  codex: "codex_status",
  agy: "agy_status",
  cursor: "cursor_status",
  grok: "grok_status",
  opencode: "opencode_status",
} as const;

async function readStatus(engine: EngineId, cached: boolean, keep: (s: Status) => boolean): Promise<Status> {
  const hit = cached ? cache.get(engine) : undefined;
  if (hit && Date.now() - hit.at < STATUS_CACHE_MS) return hit.status;
  const status = (await invokeCommand(statusCommand[engine], {})) as Status;
  if (cached && keep(status)) cache.set(engine, { at: Date.now(), status });
  else cache.delete(engine);
  return status;
}

const INSTALL_PAGES = engineInstallPages;

export interface ModelChoice {
  model: string | null;
  effort?: string | null;
}

const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

export function agyDefaultModel(models: string[]): string | null {
  const gemini = models.filter((m) => /^gemini/i.test(m));
  return gemini.find((m) => /flash/i.test(m) && m.includes("(medium)")) ?? gemini.find((m) => /flash/i.test(m)) ?? gemini[0] ?? null;
}

// Throws an Error with the user's message when the tool is missing or signed
// out; answers the model (and effort) for the turn.
export async function checkEngine(engine: Exclude<EngineId, "claude">): Promise<ModelChoice> {
  switch (engine) {
    case "codex": {
      const s = await readStatus("codex", false, () => false);
      if (!s.found) throw new Error(MSG.codexMissing);
      if (!s.logged_in) throw new Error(MSG.codexSignedOut);
      const { model, effort } = useCodexModelStore.getState();
      return { model, effort };
    }
    case "agy": {
      const s = await readStatus("agy", true, (x) => x.found && x.logged_in);
      if (!s.found) throw new Error(`Bu Mac'te Antigravity CLI (agy) kurulu değil. Kurulum: ${INSTALL_PAGES.agy}`);
      if (!s.logged_in) throw new Error(MSG.agySignedOut);
      const models = list<string>(s.models).filter((m) => typeof m === "string");
      const stored = useAntigravityModelStore.getState().model;
      const model = stored && models.includes(stored) ? stored : (agyDefaultModel(models) ?? models[0] ?? null);
      if (!model) throw new Error("Antigravity hesabında kullanılabilir Gemini modeli bulunamadı.");
      return { model };
    }
    case "cursor": {
      const s = await readStatus("cursor", true, (x) => x.found && x.logged_in);
      if (!s.found) throw new Error(`Bu Mac'te Cursor CLI (cursor-agent) kurulu değil. Kurulum: ${INSTALL_PAGES.cursor}`);
      if (!s.logged_in) throw new Error(MSG.cursorSignedOut);
      const models = list<{ id: string; default?: boolean }>(s.models);
      const stored = useCursorModelStore.getState().model;
      const pick = models.find((m) => m.id === stored) ?? models.find((m) => m.default) ?? models.find((m) => m.id === "auto") ?? models[0];
      return { model: pick?.id ?? null };
    }
    case "grok": {
      const s = await readStatus("grok", true, (x) => x.found && x.logged_in);
      if (!s.found) throw new Error(`Bu Mac'te Grok CLI (grok) kurulu değil. Kurulum: ${INSTALL_PAGES.grok}`);
      if (!s.logged_in) throw new Error(MSG.grokSignedOut);
      const models = list<{ id: string; efforts?: { id: string; default?: boolean }[] }>(s.models);
      const stored = useGrokModelStore.getState();
      const pick = models.find((m) => m.id === stored.model) ?? models.find((m) => m.id === s.default_model) ?? models[0];
      const efforts = list<{ id: string; default?: boolean }>(pick?.efforts);
      const effort = efforts.find((e) => e.id === stored.effort) ?? efforts.find((e) => e.default) ?? efforts[0];
      return { model: pick?.id ?? null, effort: effort?.id ?? null };
    }
    case "opencode": {
      const s = await readStatus("opencode", true, (x) => x.found && list(x.models).length > 0);
      if (!s.found) throw new Error(`Bu Mac'te OpenCode kurulu değil. Kurulum: ${INSTALL_PAGES.opencode}`);
      const models = list<{ id: string; provider?: string }>(s.models);
      if (models.length === 0) {
        dropCachedStatus("opencode");
        throw new Error(s.logged_in ? MSG.opencodeNoToolModel : MSG.opencodeNoProvider);
      }
      const stored = useOpencodeModelStore.getState().model;
      const pick = models.find((m) => m.id === stored) ?? models.find((m) => m.provider !== "opencode") ?? models[0];
      return { model: pick.id };
    }
  }
}

export async function checkClaude(): Promise<void> {
  const s = await readStatus("claude", false, () => false);
  if (!s.found) throw new Error(`Bu Mac'te Claude Code kurulu değil. Kurulum: ${INSTALL_PAGES.claude}`);
  if (!s.logged_in) throw new Error(MSG.claudeSignedOut);
}
