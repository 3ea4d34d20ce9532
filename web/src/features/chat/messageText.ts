// Text helpers of the chat: labels of decisions and tool calls, tool result
// summaries, LaTeX arrows the model sometimes writes, and the clean-up of
// stored user texts that carry a hand-over transcript or an attached case
// file.
import type { ChatMessageRecord } from "./types";

interface DecisionFields {
  daire?: unknown;
  esas_no?: unknown;
  karar_no?: unknown;
  tarih?: unknown;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : typeof value === "number" ? String(value) : "";
}

export function decisionLabel(decision: DecisionFields): string {
  const numbers = [
    text(decision.esas_no) && `E. ${text(decision.esas_no)}`,
    text(decision.karar_no) && `K. ${text(decision.karar_no)}`,
  ]
    .filter(Boolean)
    .join(", ");
  const parts = [text(decision.daire), numbers, text(decision.tarih)].filter(Boolean);
  return parts.length > 0 ? parts.join(" · ") : "Karar";
}

export function pastTenseLabel(label: string): string {
  const endings: Array<[string, string]> = [
    ["ıyor", "dı"],
    ["iyor", "di"],
    ["uyor", "du"],
    ["üyor", "dü"],
  ];
  for (const [from, to] of endings) {
    if (label.endsWith(from)) return label.slice(0, -from.length) + to;
  }
  return label;
}

export function toolSummaryText(name: string, summary: string | undefined | null): string {
  const raw = summary ?? "";
  if (!raw.trim().startsWith("{")) return raw;
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return raw;
  }
  if (parsed === null || typeof parsed !== "object") return raw;
  const t = parsed as Record<string, unknown>;
  const field = (key: string) => text(t[key]);
  const dueDate = field("sonGun") ? ` (${field("sonGun")})` : "";
  if (name === "update_deadline" && t.updated) return `Güncellendi: ${field("title")}${dueDate}`;
  if (name === "delete_deadline" && t.deleted) return `Silindi: ${field("title")}`;
  if (name === "create_deadline" && t.created) return `Ajandaya eklendi: ${field("title")}${dueDate}`;
  if (t.error !== undefined && t.error !== null && t.error !== "") return text(t.error) || String(t.error);
  return field("title") || field("name") || field("message") || "Tamamlandı";
}

const LATEX_SYMBOLS: Record<string, string> = {
  rightarrow: "→",
  Rightarrow: "⇒",
  to: "→",
  leftarrow: "←",
  Leftarrow: "⇐",
  leftrightarrow: "↔",
  Leftrightarrow: "⇔",
  longrightarrow: "⟶",
  implies: "⇒",
  geq: "≥",
  ge: "≥",
  leq: "≤",
  le: "≤",
  neq: "≠",
  ne: "≠",
  times: "×",
  cdot: "·",
  approx: "≈",
  S: "§",
  checkmark: "✓",
  uparrow: "↑",
  downarrow: "↓",
};

const INLINE_COMMAND = /\$[ \t]*\\([A-Za-z]+)[ \t]*\$/g;
const BARE_ARROW = /\\(rightarrow|Rightarrow|leftarrow|Leftarrow|leftrightarrow|Leftrightarrow|longrightarrow|implies)(?![A-Za-z])/g;

export function replaceLatexArrows(input: string): string {
  return input
    .replace(INLINE_COMMAND, (whole, command: string) => LATEX_SYMBOLS[command] ?? whole)
    .replace(BARE_ARROW, (whole, command: string) => LATEX_SYMBOLS[command] ?? whole);
}

const HANDOFF_OPEN = "<onceki_konusma>";
const HANDOFF_CLOSE = "</onceki_konusma>";
const HANDOFF_NOTE = "(Bu sohbet başka bir yapay zekâ motoruyla";
const FILE_OPEN = "[Bağlı dosya —";
const FILE_CLOSE = "[Dosyanın sonu]";
const QUESTION_MARK = "Kullanıcının sorusu:";

export function stripHandoffBlock(input: string): string {
  let out = input;
  const open = out.indexOf(HANDOFF_OPEN);
  if (open >= 0) {
    let before = out.slice(0, open);
    const noteAt = before.lastIndexOf("\n\n(");
    if (noteAt >= 0) before = before.slice(0, noteAt);
    const close = out.indexOf(HANDOFF_CLOSE, open);
    const after = close >= 0 ? out.slice(close + HANDOFF_CLOSE.length) : "";
    out = before + after;
  }
  const note = out.indexOf(HANDOFF_NOTE);
  return note >= 0 ? out.slice(0, note) : out;
}

export function splitAttachedFileBlock(input: string): { text: string; title: string | null; found: boolean } {
  const start = input.indexOf(FILE_OPEN);
  if (start < 0) return { text: input, title: null, found: false };
  const closeAt = input.indexOf(FILE_CLOSE, start);
  const blockEnd = closeAt < 0 ? input.length : closeAt + FILE_CLOSE.length;
  const block = input.slice(start, blockEnd);
  const title = /Başlık \/ talep: ([^\n]*)/.exec(block)?.[1].trim() || null;
  const before = input.slice(0, start);
  const after = input.slice(blockEnd);
  if (before.trim()) return { text: before + after, title, found: true };
  const marker = after.indexOf(QUESTION_MARK);
  return { text: marker < 0 ? after : after.slice(marker + QUESTION_MARK.length), title, found: true };
}

export function plainMessageText(input: string | null | undefined): string {
  if (!input) return "";
  return splitAttachedFileBlock(stripHandoffBlock(input)).text.trim();
}

export function messageDisplayText(message: Pick<ChatMessageRecord, "content" | "displayContent">): string {
  if (typeof message.displayContent === "string") return message.displayContent;
  const content = typeof message.content === "string" ? message.content : "";
  const hasHandoff = content.includes(HANDOFF_OPEN) || content.includes(HANDOFF_NOTE);
  const hasFile = content.includes(FILE_OPEN);
  if (!hasHandoff && !hasFile) return content;
  const split = splitAttachedFileBlock(stripHandoffBlock(content));
  const cleaned = split.text.trim();
  if (!hasFile) return cleaned;
  return `📎 ${split.title || "Bağlı dosya"}\n\n${cleaned}`.trimEnd();
}

export function conversationTitleText(title: string | null | undefined): string {
  const plain = plainMessageText(title).replace(/\s+/g, " ");
  if (plain) return plain;
  return (title ?? "").startsWith("[Bağlı dosya") ? "Dosyalı sohbet" : "";
}
