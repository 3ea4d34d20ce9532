// Each engine's model and effort menu as data: the rows, the current model
// and effort, the button's text, and what choosing writes to the engine's
// choice store. Pure, so every rule is tested as a table.
import type { ClaudeModel, CodexModel } from "../../../../host/commands";
import { effortLabel, validClaudeModel } from "../../choices";
import { agyDefaultModel } from "../status";

export interface MenuRow {
  id: string;
  label: string;
  tip?: string;
  mark?: string;
  note?: string;
}
export interface EffortButton {
  id: string | null;
  label: string;
}
export interface ModelMenu {
  rows: MenuRow[];
  current: string | null;
  button: string;
  efforts: EffortButton[];
  effort: string | null;
  search?: { placeholder: string; max: number };
  notice?: string;
  // What to store for a chosen row or effort.
  pick(id: string): { model: string | null; effort?: string | null };
  pickEffort(effort: string | null): { model: string | null; effort?: string | null };
  // A correction of the stored choice the menu asks for at once.
  fix?: { model: string | null; effort: string | null };
}

export interface Stored {
  model: string | null;
  effort?: string | null;
}

const EFFORTS = ["low", "medium", "high", "xhigh", "max"];
export const CLAUDE_FALLBACK: ClaudeModel[] = [
  { id: "fable", label: "Claude Fable", description: null, efforts: EFFORTS },
  { id: "opus", label: "Claude Opus", description: null, efforts: EFFORTS },
  { id: "sonnet", label: "Claude Sonnet", description: null, efforts: EFFORTS },
  { id: "haiku", label: "Claude Haiku", description: null, efforts: EFFORTS },
];

const keepEffort = (efforts: readonly string[], effort: string | null | undefined) => (effort && efforts.includes(effort) ? effort : null);

export function claudeMenu(list: ClaudeModel[], stored: Stored): ModelMenu {
  const shown = list.length > 0 ? list : CLAUDE_FALLBACK;
  let current = list.find((m) => m.id === stored.model);
  if (!current && list.length === 0 && validClaudeModel(stored.model)) {
    current = CLAUDE_FALLBACK.find((m) => m.id === stored.model) ?? { id: stored.model, label: stored.model, description: null, efforts: EFFORTS };
  }
  current ??= shown.find((m) => m.id === "sonnet") ?? shown[0];
  const effort = keepEffort(current.efforts, stored.effort);
  const button = current.label.replace(/^Claude /, "") + (current.efforts.length ? ` · ${effort ? effortLabel(effort) : "varsayılan"}` : "");
  const byId = (id: string) => shown.find((m) => m.id === id) ?? current;
  return {
    rows: shown.map((m) => ({
      id: m.id,
      label: m.label,
      mark: m.id !== m.label && /^[a-z]+$/.test(m.id) ? "en yeni" : undefined,
      tip: m.id + (m.description ? ` · ${m.description}` : ""),
    })),
    current: current.id,
    button,
    efforts: current.efforts.length ? [{ id: null, label: "varsayılan" }, ...current.efforts.map((e) => ({ id: e, label: effortLabel(e) }))] : [],
    effort,
    pick: (id) => ({ model: id, effort: keepEffort(byId(id).efforts, stored.effort) }),
    pickEffort: (e) => ({ model: current.id, effort: e }),
    fix: list.length > 0 && (current.id !== stored.model || effort !== (stored.effort ?? null)) ? { model: current.id, effort } : undefined,
  };
}

export function codexMenu(list: CodexModel[], stored: Stored): ModelMenu {
  const offered = list.find((m) => m.slug === stored.model);
  const fix = list.length > 0 && !offered ? { model: list[0].slug, effort: null } : undefined;
  const current = offered ?? list[0];
  const efforts = (current?.efforts ?? []).filter((e): e is string => typeof e === "string");
  const effort = (fix ? null : keepEffort(efforts, stored.effort)) ?? current?.default_effort ?? null;
  return {
    rows: list.map((m) => ({ id: m.slug, label: m.name, tip: m.description ?? undefined })),
    current: current?.slug ?? null,
    button: current ? current.name + (effort ? ` · ${effortLabel(effort)}` : "") : "Codex",
    efforts: efforts.map((e) => ({ id: e, label: effortLabel(e) })),
    effort,
    pick: (id) => {
      const m = list.find((x) => x.slug === id);
      return { model: id, effort: keepEffort((m?.efforts ?? []) as string[], stored.effort) };
    },
    pickEffort: (e) => ({ model: current?.slug ?? null, effort: e }),
    fix,
  };
}

const LEVEL = /^(.*?)\s*\((low|medium|high|minimal|max)\)\s*$/i;
export function splitLevel(name: string): { base: string; level: string | null } {
  const m = LEVEL.exec(name);
  return m ? { base: m[1], level: m[2].toLowerCase() } : { base: name, level: null };
}

export function agyMenu(models: string[], stored: Stored): ModelMenu {
  const current = stored.model && models.includes(stored.model) ? stored.model : agyDefaultModel(models);
  const { base, level } = current ? splitLevel(current) : { base: "", level: null };
  const bases = [...new Set(models.map((m) => splitLevel(m).base))];
  const variants = (b: string) => models.filter((m) => splitLevel(m).base === b);
  const pickBase = (b: string) => {
    const v = variants(b);
    return v.find((m) => splitLevel(m).level === level) ?? v.find((m) => splitLevel(m).level === "medium") ?? v[0] ?? null;
  };
  const own = variants(base);
  return {
    rows: bases.map((b) => ({ id: b, label: b })),
    current: current ? base : null,
    button: current ? base + (level ? ` · ${effortLabel(level)}` : "") : "Gemini",
    efforts: own.length > 1 ? own.map((m) => ({ id: m, label: effortLabel(splitLevel(m).level ?? m) })) : [],
    effort: current,
    pick: (b) => ({ model: pickBase(b) }),
    pickEffort: (m) => ({ model: m }),
  };
}

interface CursorModel {
  id: string;
  name?: string;
  default?: boolean;
}
export function cursorMenu(models: CursorModel[], stored: Stored): ModelMenu {
  const current = models.find((m) => m.id === stored.model) ?? models.find((m) => m.default) ?? models.find((m) => m.id === "auto") ?? models[0];
  return {
    rows: models.map((m) => ({ id: m.id, label: m.name || m.id, mark: m.default ? "varsayılan" : undefined })),
    current: current?.id ?? null,
    button: current ? current.name || current.id : "Cursor",
    efforts: [],
    effort: null,
    search: { placeholder: "Model ara…", max: 200 },
    pick: (id) => ({ model: id }),
    pickEffort: () => ({ model: current?.id ?? null }),
  };
}

interface GrokModel {
  id: string;
  name?: string;
  efforts?: Array<{ id: string; label?: string; default?: boolean }>;
}
export function grokMenu(models: GrokModel[], defaultModel: unknown, stored: Stored, signedIn: boolean): ModelMenu {
  const current = models.find((m) => m.id === stored.model) ?? models.find((m) => m.id === defaultModel) ?? models[0];
  const efforts = current?.efforts ?? [];
  const effort = (efforts.find((e) => e.id === stored.effort) ?? efforts.find((e) => e.default) ?? efforts[0])?.id ?? null;
  const label = (e: { id: string; label?: string }) => (e.id in EFFORT_NAMES ? effortLabel(e.id) : e.label || e.id);
  return {
    rows: models.map((m) => ({ id: m.id, label: m.name || m.id, mark: m.id === defaultModel ? "varsayılan" : undefined })),
    current: current?.id ?? null,
    button: current ? (current.name || current.id) + (effort ? ` · ${label(efforts.find((e) => e.id === effort)!)}` : "") : "Grok",
    efforts: efforts.map((e) => ({ id: e.id, label: label(e) })),
    effort,
    notice: signedIn ? undefined : "Hesabındaki tüm modeller Grok'a giriş yapınca görünür (alttaki panelde \"Grok'a bağlan\").",
    pick: (id) => {
      const m = models.find((x) => x.id === id);
      return { model: id, effort: m?.efforts?.some((e) => e.id === stored.effort) ? (stored.effort ?? null) : null };
    },
    pickEffort: (e) => ({ model: current?.id ?? null, effort: e }),
  };
}
const EFFORT_NAMES: Record<string, true> = { minimal: true, low: true, medium: true, high: true, xhigh: true, max: true, ultra: true };

interface OpencodeModel {
  id: string;
  name?: string;
  provider?: string;
}
export function opencodeMenu(models: OpencodeModel[], stored: Stored): ModelMenu {
  const current = models.find((m) => m.id === stored.model) ?? models.find((m) => m.provider !== "opencode") ?? models[0];
  return {
    rows: models.map((m) => ({ id: m.id, label: m.name || m.id, note: m.provider })),
    current: current?.id ?? null,
    button: current ? current.name || current.id : "OpenCode",
    efforts: [],
    effort: null,
    search: { placeholder: "Model ya da sağlayıcı ara…", max: 300 },
    pick: (id) => ({ model: id }),
    pickEffort: () => ({ model: current?.id ?? null }),
  };
}

// Rows whose id or name holds the query, compared in Turkish lower case.
export function filterRows(rows: MenuRow[], query: string, max: number): MenuRow[] {
  const q = query.trim().toLocaleLowerCase("tr");
  const hit = q ? rows.filter((r) => `${r.id} ${r.label} ${r.note ?? ""}`.toLocaleLowerCase("tr").includes(q)) : rows;
  return hit.slice(0, max);
}
