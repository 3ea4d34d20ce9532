// The sidebar's conversation list: the service's summaries merged with the
// local conversations, filtered, sorted and grouped by day. Times are
// compared as ISO texts, so every time is first brought to one UTC form
// ("2026-03-04T09:00:00.000Z"): the service's "+03:00" texts and the local
// store's epoch milliseconds would otherwise sort by their spelling.
import { isLocalConversationId, type HandoffTarget, type LocalConversationRecord } from "../localEngines/store";
import { isoUtc } from "../../services/time";

export interface ConversationSummary {
  id: string;
  title: string;
  lastMessage: string;
  messageCount: number;
  createdAt: string;
  updatedAt: string;
  source?: string;
  engine?: string;
  model?: string;
}

export interface SidebarRow extends ConversationSummary {
  local: boolean;
}

// One UTC ISO form of a time given as ISO text, epoch milliseconds, a
// database timestamp or {seconds}; "" when it is none of these.
export { isoUtc };

export const trLower = (text: string) => text.toLocaleLowerCase("tr");

export interface ListInputs {
  summaries: ConversationSummary[];
  locals: LocalConversationRecord[];
  handoff: Map<string, HandoffTarget>;
  pendingDeletes: Set<string>;
  deleting: Set<string>;
  query: string;
}

export function buildRows({ summaries, locals, handoff, pendingDeletes, deleting, query }: ListInputs): SidebarRow[] {
  const localById = new Map(locals.map((r) => [r.id, r]));
  const rows: SidebarRow[] = [];
  const seen = new Set<string>();
  for (const s of summaries) {
    const isLocal = isLocalConversationId(s.id);
    if (isLocal && s.source !== "desktop-byo") continue;
    if (pendingDeletes.has(s.id) || seen.has(s.id)) continue;
    seen.add(s.id);
    const updatedAt = isoUtc(s.updatedAt);
    const row: SidebarRow = { ...s, createdAt: isoUtc(s.createdAt), updatedAt, local: isLocal };
    const record = isLocal ? localById.get(s.id) : undefined;
    if (record) {
      const localTime = isoUtc(record.updatedAt);
      row.title = s.title || record.title || "";
      if (localTime > updatedAt) row.updatedAt = localTime;
    }
    rows.push(row);
  }
  for (const r of locals) {
    if (seen.has(r.id)) continue;
    seen.add(r.id);
    const at = isoUtc(r.updatedAt);
    rows.push({ id: r.id, title: r.title, lastMessage: "", messageCount: 0, createdAt: at, updatedAt: at, local: true });
  }
  const q = trLower(query.trim());
  return rows
    .filter((r) => !q || trLower(`${r.title} ${r.lastMessage}`).includes(q))
    .filter((r) => typeof handoff.get(r.id) !== "string" && !deleting.has(r.id))
    .sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));
}

export interface DayGroup {
  label: "Bugün" | "Dün" | "Son 7 gün" | "Daha eski";
  rows: SidebarRow[];
}

// Groups sorted rows by the local day of their last update, in the order
// the groups first appear.
export function groupByDay(rows: SidebarRow[], now: Date): DayGroup[] {
  const midnight = (daysBack: number) => new Date(now.getFullYear(), now.getMonth(), now.getDate() - daysBack).getTime();
  const today = midnight(0);
  const yesterday = midnight(1);
  const week = midnight(7);
  const groups: DayGroup[] = [];
  for (const row of rows) {
    const at = row.updatedAt ? Date.parse(row.updatedAt) : NaN;
    const label: DayGroup["label"] =
      !Number.isFinite(at) || at < week ? "Daha eski" : at >= today ? "Bugün" : at >= yesterday ? "Dün" : "Son 7 gün";
    const group = groups.find((g) => g.label === label);
    if (group) group.rows.push(row);
    else groups.push({ label, rows: [row] });
  }
  return groups;
}

// A local row that continued as a service conversation.
export function continuedOn(handoff: Map<string, HandoffTarget>, id: string): string | null {
  const to = handoff.get(id);
  return to && typeof to === "object" && to.to === "server" ? to.id : null;
}

export function isActiveRow(row: SidebarRow, path: string, current: string | null, handoff: Map<string, HandoffTarget>): boolean {
  if (path !== "/dashboard" || !current) return false;
  return row.id === current || continuedOn(handoff, row.id) === current;
}
