// The "Sohbetler" section: sync lines, the conversations grouped by day, a
// row menu and deletion with confirmation.
import { DotsThreeIcon } from "@phosphor-icons/react";
import { useCallback, useMemo, useState, type MouseEvent, type ReactNode } from "react";

import { confirmDialog } from "../../ui/confirm";
import { useToastStore } from "../../ui/toasts";
import { useChatStore } from "../chat/chatStore";
import { dropHandoff, type HandoffTarget, type LocalConversationRecord } from "../localEngines/store";
import { pendingDeletes } from "../localEngines/sync";
import { conversationDisplayTitle as conversationTitle, engineDisplayName, isDesktopConversation } from "../localEngines/titles";
import { useRouterStore } from "../../services/router";
import { SectionHeader, useCollapsed } from "./collapsed";
import { buildRows, continuedOn, groupByDay, isActiveRow, type ConversationSummary, type SidebarRow } from "./listModel";
import { RowMenu } from "./RowMenu";
import { SyncLines } from "./SyncLines";

const LOCAL_DELETE_TEXT =
  "velorin hesabından ve bu Mac'ten (yapay zekâ aboneliğinin bu sohbet için tuttuğu oturum dosyaları dahil) silinecek. Bu işlem geri alınamaz.";
const SERVER_DELETE_TEXT = "velorin hesabından silinecek. Bu işlem geri alınamaz.";

// The chat's operations load with the home screen; a click waits for them.
const chatOps = () => import("../chat/conversations");

export function openRow(row: SidebarRow, handoff: Map<string, HandoffTarget>): void {
  const serverId = continuedOn(handoff, row.id);
  void chatOps().then(({ openConversation }) => {
    if (!serverId) return openConversation(row.id);
    return openConversation(serverId, () => {
      dropHandoff([row.id]);
      useToastStore.getState().addToast({ type: "info", title: "Devamı bulunamadı", message: "Velorin'daki devamı silinmiş; yerel kayıt açıldı." });
      void openConversation(row.id);
    });
  });
}

export async function deleteRow(row: SidebarRow, returnFocus: HTMLElement | null, hide: (id: string, hidden: boolean) => void): Promise<void> {
  const ok = await confirmDialog({
    title: "Sohbet silinsin mi?",
    message: `“${conversationTitle(row)}” ${row.local ? LOCAL_DELETE_TEXT : SERVER_DELETE_TEXT}`,
    confirmLabel: "Sil",
    danger: true,
    returnFocus,
  });
  if (!ok) return;
  hide(row.id, true);
  try {
    const [{ deleteConversation }, { leaveConversation }] = await Promise.all([import("../chat/chatApi"), chatOps()]);
    await deleteConversation(row.id);
    leaveConversation(row.id);
  } catch (e) {
    console.error("Sohbet silinemedi:", e);
    useToastStore.getState().addToast({ type: "error", title: "Silinemedi", message: "Sohbet silinemedi; bağlantınızı denetleyip yeniden deneyin." });
  } finally {
    hide(row.id, false);
  }
}

interface Props {
  summaries: ConversationSummary[];
  loading: boolean;
  locals: LocalConversationRecord[];
  handoff: Map<string, HandoffTarget>;
  query: string;
  now?: Date;
}

interface MenuState {
  row: SidebarRow;
  x: number;
  y: number;
  button: HTMLElement | null;
}

export function ConversationList({ summaries, loading, locals, handoff, query, now }: Props) {
  const path = useRouterStore((s) => s.path);
  const current = useChatStore((s) => s.conversationId);
  const [collapsed, toggle] = useCollapsed("chats");
  const [deleting, setDeleting] = useState<ReadonlySet<string>>(new Set());
  const [menu, setMenu] = useState<MenuState | null>(null);

  const searching = query.trim() !== "";
  const rows = useMemo(
    () => buildRows({ summaries, locals, handoff, pendingDeletes: new Set(pendingDeletes), deleting: deleting as Set<string>, query }),
    [summaries, locals, handoff, deleting, query],
  );
  const groups = useMemo(() => groupByDay(rows, now ?? new Date()), [rows, now]);

  const hide = useCallback((id: string, hidden: boolean) => {
    setDeleting((prev) => {
      const next = new Set(prev);
      if (hidden) next.add(id);
      else next.delete(id);
      return next;
    });
  }, []);
  const closeMenu = useCallback(() => setMenu(null), []);
  const openMenuAt = (row: SidebarRow, x: number, y: number, button: HTMLElement | null) => setMenu({ row, x, y, button });

  let body: ReactNode = null;
  if (!collapsed || searching) {
    if (loading) body = <p className="px-2 py-1 text-xs text-(--zelt-faint)">Yükleniyor…</p>;
    else if (rows.length === 0) body = <p className="px-2 py-1 text-xs text-(--zelt-faint)">{searching ? "Eşleşen sohbet yok." : "Henüz sohbet yok."}</p>;
    else
      body = groups.map((g) => (
        <section key={g.label} aria-label={g.label}>
          <h3 className="px-2 pb-0.5 pt-2 text-[11px] text-(--zelt-faint)">{g.label}</h3>
          <ul>
            {g.rows.map((row) => (
              <Row
                key={row.id}
                row={row}
                active={isActiveRow(row, path, current, handoff)}
                continued={continuedOn(handoff, row.id) !== null}
                menuOpen={menu?.row.id === row.id}
                onOpen={() => openRow(row, handoff)}
                onMenu={openMenuAt}
              />
            ))}
          </ul>
        </section>
      ));
  }

  return (
    <div className="min-h-0 flex-1 overflow-y-auto px-1">
      <SectionHeader title={searching ? `Sonuçlar (${rows.length})` : "Sohbetler"} collapsed={collapsed} onToggle={toggle} />
      <SyncLines path={path} current={current} />
      {body}
      {menu && (
        <RowMenu
          x={menu.x}
          y={menu.y}
          continued={continuedOn(handoff, menu.row.id) !== null}
          onClose={closeMenu}
          onOpenLocal={() => {
            const id = menu.row.id;
            closeMenu();
            void chatOps().then(({ openConversation }) => openConversation(id));
          }}
          onDelete={() => {
            const { row, button } = menu;
            closeMenu();
            void deleteRow(row, button, hide);
          }}
        />
      )}
    </div>
  );
}

interface RowProps {
  row: SidebarRow;
  active: boolean;
  continued: boolean;
  menuOpen: boolean;
  onOpen: () => void;
  onMenu: (row: SidebarRow, x: number, y: number, button: HTMLElement | null) => void;
}

function Row({ row, active, continued, menuOpen, onOpen, onMenu }: RowProps) {
  const title = conversationTitle(row);
  const contextMenu = (e: MouseEvent<HTMLLIElement>) => {
    e.preventDefault();
    onMenu(row, e.clientX, e.clientY, e.currentTarget.querySelector("button"));
  };
  return (
    <li className={`group relative flex items-center rounded-lg ${active ? "bg-(--zelt-row-active)" : ""}`} onContextMenu={contextMenu} data-conversation-id={row.id}>
      <button
        type="button"
        aria-current={active ? "page" : undefined}
        className="zelt-row min-w-0 flex-1 rounded-lg px-2 py-1.5 text-left text-sm"
        title={continued ? `${title} · velorin'da devam etti` : title}
        onClick={onOpen}
      >
        <span className="flex items-center gap-1.5">
          {row.local && <span title="Kendi aboneliğinle" className="h-1.5 w-1.5 shrink-0 rounded-full bg-orange-500" />}
          <span className="truncate">{title}</span>
          {isDesktopConversation(row) && (
            <span
              title={`Bu sohbet masaüstü uygulamasında ${engineDisplayName(row.engine)} ile yapıldı`}
              className="ml-auto shrink-0 rounded bg-(--zelt-field) px-1 text-[10px] text-(--zelt-label)"
            >
              {engineDisplayName(row.engine)}
            </span>
          )}
        </span>
        {continued && <span className="block truncate text-[11px] text-(--zelt-faint)">→ velorin'da devam etti</span>}
      </button>
      <button
        type="button"
        title="Sohbet seçenekleri"
        aria-label="Sohbet seçenekleri"
        aria-haspopup="menu"
        aria-expanded={menuOpen}
        className={`zelt-row absolute right-1 rounded p-1 ${menuOpen ? "opacity-100" : "opacity-0 focus:opacity-100 group-hover:opacity-100"}`}
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          onMenu(row, r.left, r.bottom + 4, e.currentTarget);
        }}
      >
        <DotsThreeIcon size={16} />
      </button>
    </li>
  );
}
