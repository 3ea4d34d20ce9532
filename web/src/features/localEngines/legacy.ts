// Conversations an earlier version kept under unscoped keys, bound to no
// account. After sign-in the user is asked once whether to take them into the
// signed-in account; the account menu offers the same later.
import { readJson, removeKey, writeJson } from "../../services/storage";
import { confirmDialog } from "../../ui/confirm";
import {
  currentLocalUser,
  LIST_CAP,
  listLocalConversations,
  localKey,
  purgeOrphans,
  sanitizeHandoff,
  notifyLocalChange,
  type HandoffMap,
  type LocalConversation,
} from "./store";

export const LEGACY_LIST = "velorin-zelt:byo:list";
export const LEGACY_MSGS = "velorin-zelt:byo:msgs:";
export const LEGACY_HANDOFF = "velorin-zelt:handoff";
const PROMPTED = "byo:legacy-prompted";

// Marks conversations as waiting for the account sync; installed by the sync.
let markDirty: (id: string) => void = () => {};
export function setLegacyDirtyMarker(mark: (id: string) => void): void {
  markDirty = mark;
}


export function listLegacyConversations(): LocalConversation[] {
  const list = readJson<unknown>(LEGACY_LIST, [], () => true);
  if (!Array.isArray(list)) return [];
  return list.filter((r): r is LocalConversation => typeof r === "object" && r !== null && typeof r.id === "string" && r.id !== "");
}

function eligible(): boolean {
  const key = localKey(PROMPTED);
  return !!key && readJson<unknown>(key, false) !== true && listLegacyConversations().length > 0;
}

export async function promptLegacyMigration(uid: string, options: { auto?: boolean; returnFocus?: HTMLElement | null } = {}): Promise<void> {
  if (options.auto && !eligible()) return;
  const legacy = listLegacyConversations();
  if (legacy.length === 0) return;
  const lines = legacy.slice(0, 8).map((r) => `• ${r.title || "Adsız sohbet"}`);
  if (legacy.length > 8) lines.push(`… ve ${legacy.length - 8} sohbet daha`);
  const ok = await confirmDialog({
    title: `Bu Mac’te önceki sürümden kalan ${legacy.length} sohbet var. Bu hesaba alınsın mı?`,
    message: `${lines.join("\n")}\n\nBu hesaba alınırsa burada görünür ve velorin hesabına aktarılır. Şimdi alınmazsa bu Mac’te hiçbir hesaba bağlanmadan bekler ve hiçbir hesaba aktarılmaz; sonra hesap menüsündeki “Eski sohbetleri bu hesaba al” ile alınabilir.`,
    confirmLabel: "Bu hesaba al",
    cancelLabel: "Şimdi değil",
    returnFocus: options.returnFocus,
  });
  if (currentLocalUser() !== uid) return;
  const key = localKey(PROMPTED);
  if (key) writeJson(key, true, { notify: false });
  if (!ok) return;
  const moved = migrateLegacyConversations(legacy.map((r) => r.id));
  notifyLocalChange();
  for (const id of moved) markDirty(id);
}

// Moves the chosen legacy conversations into the signed-in scope; answers
// the ids moved. A conversation whose messages cannot be copied stays legacy.
export function migrateLegacyConversations(ids?: string[]): string[] {
  const listKey = localKey("byo:list");
  if (!listKey) return [];
  const legacy = listLegacyConversations();
  const chosen = new Set(ids ?? legacy.map((r) => r.id));
  const scoped = listLocalConversations();
  const have = new Set(scoped.map((r) => r.id));
  const moving: LocalConversation[] = [];
  const left: LocalConversation[] = [];
  for (const r of legacy) {
    if (!chosen.has(r.id)) {
      left.push(r);
      continue;
    }
    if (have.has(r.id)) {
      removeKey(LEGACY_MSGS + r.id);
      continue;
    }
    const msgs = readJson<unknown>(LEGACY_MSGS + r.id, null, () => true);
    const target = localKey("byo:msgs:" + r.id);
    if (msgs !== null && (!target || !writeJson(target, msgs))) {
      left.push(r);
      continue;
    }
    moving.push(r);
  }
  if (moving.length > 0) {
    if (!writeJson(listKey, [...scoped, ...moving].slice(0, LIST_CAP))) {
      for (const r of moving) {
        const target = localKey("byo:msgs:" + r.id);
        if (target) removeKey(target);
      }
      return [];
    }
    for (const r of moving) removeKey(LEGACY_MSGS + r.id);
    moveHandoffEntries(new Set(moving.map((r) => r.id)));
  }
  console.info(`Önceki sürümden ${moving.length} yerel sohbet bu hesaba bağlandı; ${left.length} sohbet sahipsiz kaldı`);
  if (left.length > 0) writeJson(LEGACY_LIST, left, { notify: false });
  else {
    removeKey(LEGACY_LIST);
    purgeOrphans(LEGACY_LIST, LEGACY_MSGS);
  }
  return moving.map((r) => r.id);
}

function moveHandoffEntries(moved: Set<string>): void {
  const legacy = readJson<Record<string, unknown>>(LEGACY_HANDOFF, {}, (v) => typeof v === "object" && v !== null && !Array.isArray(v));
  const take: HandoffMap = {};
  const keep: Record<string, unknown> = {};
  for (const [from, to] of Object.entries(legacy)) {
    const target = typeof to === "string" ? to : typeof to === "object" && to !== null ? (to as { id?: unknown }).id : undefined;
    if (moved.has(from) || (typeof target === "string" && moved.has(target))) take[from] = to as never;
    else keep[from] = to;
  }
  if (Object.keys(take).length === 0) return;
  const key = localKey("handoff");
  if (!key) return;
  const scoped = readJson<Record<string, unknown>>(key, {}, (v) => typeof v === "object" && v !== null && !Array.isArray(v));
  writeJson(key, { ...sanitizeHandoff(take), ...sanitizeHandoff(scoped) });
  if (Object.keys(keep).length > 0) writeJson(LEGACY_HANDOFF, keep, { notify: false });
  else removeKey(LEGACY_HANDOFF);
}
