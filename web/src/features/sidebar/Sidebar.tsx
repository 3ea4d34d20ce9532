// The left column: new conversation, search, the two sections, the
// conversation list, the update card, notifications, help, settings and the
// account menu; folds to a narrow icon rail.
//
// Keys: Command + "\" folds, Command + K searches, Command + N starts a new
// conversation. On Linux and Windows, where Command does not exist, Control
// does the same.
import { ArrowSquareOutIcon, ChartBarIcon, FolderIcon, MagnifyingGlassIcon, NotePencilIcon, QuestionIcon, SidebarSimpleIcon } from "@phosphor-icons/react";
import { useEffect, useRef, useState, type ReactNode, type RefObject } from "react";

import { websiteBaseUrl } from "../../config/settings";
import { openExternalUrl } from "../../services/opener";
import { AccountMenu } from "../account/AccountMenu";
import { useChatStore } from "../chat/chatStore";
import { FeedbackDialogSlot } from "../feedback/FeedbackDialogSlot";
import { useFeedbackDialogStore } from "../feedback/store";
import { NotificationBell } from "../notifications/NotificationBell";
import { useRouterStore } from "../../services/router";
import { UpdateCard } from "../updates/UpdateViews";
import { useCollapsed } from "./collapsed";
import { ConversationList } from "./ConversationList";
import { RECENT_CONVERSATIONS, useConversations, useDocumentAnalyses } from "../lists";
import { useHandoffMap, useLocalConversations } from "./inputs";

const FILES = "/dashboard/dava";
const REPORTS = "/dashboard/reports/decision-analysis";

export function newConversation(): void {
  void import("../chat/conversations").then((m) => m.startNewConversation());
}

function openSettings(): void {
  openExternalUrl(`${websiteBaseUrl}/dashboard/settings`).catch(() => {});
}

const isMac = () => /Mac|iPhone|iPad/.test(navigator.platform || navigator.userAgent);

function useSidebarKeys(toggleRail: () => void, search: () => void): void {
  const latest = useRef({ toggleRail, search });
  latest.current = { toggleRail, search };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const mod = e.metaKey || (e.ctrlKey && !isMac());
      if (!mod || e.altKey || e.shiftKey) return;
      const key = e.key.toLowerCase();
      if (key === "\\") latest.current.toggleRail();
      else if (key === "k") latest.current.search();
      else if (key === "n") newConversation();
      else return;
      e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}

function Place({ to, label, active, count, icon, compact }: { to: string; label: string; active: boolean; count?: number; icon: ReactNode; compact: boolean }) {
  const navigate = useRouterStore((s) => s.navigate);
  return (
    <button
      type="button"
      title={compact ? label : undefined}
      aria-label={compact ? label : undefined}
      aria-current={active ? "page" : undefined}
      className={`zelt-row flex items-center gap-2 rounded-lg text-sm ${compact ? "h-10 w-10 justify-center" : "w-full px-2 py-1.5"} ${active ? "bg-(--zelt-row-active) font-medium" : ""}`}
      onClick={() => navigate(to)}
    >
      {icon}
      {!compact && <span className="flex-1 text-left">{label}</span>}
      {!compact && !!count && <span className="text-xs text-(--zelt-faint)">{count}</span>}
    </button>
  );
}

function usePlaces(compact: boolean, analyses: number) {
  const path = useRouterStore((s) => s.path);
  return (
    <>
      <Place to={FILES} label="Dosyalar" active={path === FILES} count={analyses} icon={<FolderIcon size={16} aria-hidden />} compact={compact} />
      <Place
        to={REPORTS}
        label="Raporlar"
        active={path.startsWith("/dashboard/reports") || path.startsWith("/dashboard/search")}
        icon={<ChartBarIcon size={16} aria-hidden />}
        compact={compact}
      />
    </>
  );
}

export function Sidebar({ now }: { now?: Date } = {}) {
  const [rail, toggleRail, setRail] = useCollapsed("sidebar");
  const [query, setQuery] = useState("");
  const searchRef = useRef<HTMLInputElement>(null);
  // The same live lists as the chat's continue tiles: one query each.
  const summaries = useConversations(RECENT_CONVERSATIONS);
  const analyses = useDocumentAnalyses().analyses.length;
  const locals = useLocalConversations();
  const handoff = useHandoffMap();

  const search = () => {
    setRail(false);
    requestAnimationFrame(() => {
      searchRef.current?.focus();
      searchRef.current?.select();
    });
  };
  useSidebarKeys(toggleRail, search);

  return (
    <nav aria-label="Kenar çubuğu" className={`flex shrink-0 flex-col border-r border-(--zelt-sidebar-border) bg-(--zelt-sidebar) ${rail ? "w-[76px] items-center" : "w-[264px]"}`}>
      {rail ? (
        <Rail toggleRail={toggleRail} search={search} analyses={analyses} />
      ) : (
        <Expanded toggleRail={toggleRail} searchRef={searchRef} query={query} setQuery={setQuery} analyses={analyses}>
          <ConversationList summaries={summaries.conversations} loading={summaries.loading} locals={locals} handoff={handoff} query={query} now={now} />
        </Expanded>
      )}
      <FeedbackDialogSlot />
    </nav>
  );
}

interface ExpandedProps {
  toggleRail: () => void;
  searchRef: RefObject<HTMLInputElement | null>;
  query: string;
  setQuery: (q: string) => void;
  analyses: number;
  children: ReactNode;
}

function Expanded({ toggleRail, searchRef, query, setQuery, analyses, children }: ExpandedProps) {
  const streaming = useChatStore((s) => s.isStreaming);
  const openFeedback = () => useFeedbackDialogStore.getState().setOpen(true);
  return (
    <>
      <div data-zelt-drag-region className="flex h-11 shrink-0 items-center justify-end px-2">
        <button type="button" title="Kenar çubuğunu daralt (⌘\)" aria-label="Kenar çubuğunu daralt" className="zelt-row rounded p-1" onClick={toggleRail}>
          <SidebarSimpleIcon size={16} />
        </button>
      </div>
      <div className="flex flex-col gap-1 px-2">
        <button type="button" title="Ana sayfa" className="px-2 pb-2 text-left font-display text-xl font-medium" onClick={newConversation}>
          velorin
        </button>
        <button type="button" title="Yeni sohbet (⌘N)" disabled={streaming} className="zelt-row flex items-center gap-2 rounded-lg px-2 py-1.5 text-left text-sm font-medium" onClick={newConversation}>
          <NotePencilIcon size={16} aria-hidden />
          Yeni sohbet
        </button>
        <div className="relative">
          <input
            ref={searchRef}
            type="search"
            placeholder="Sohbetlerde ara"
            aria-label="Sohbetlerde ara"
            className="w-full rounded-lg bg-(--zelt-field) px-2 py-1.5 text-sm"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={(e) => {
              if (e.key !== "Escape") return;
              setQuery("");
              e.currentTarget.blur();
            }}
          />
          {!query && <span className="pointer-events-none absolute right-2 top-1.5 text-xs text-(--zelt-faint)">⌘K</span>}
        </div>
        {usePlaces(false, analyses)}
      </div>
      {children}
      <UpdateCard />
      <div className="flex flex-col gap-0.5 border-t border-(--zelt-sidebar-border) px-2 py-2 text-sm">
        <NotificationBell className="px-2 py-1" />
        <button type="button" className="zelt-row flex items-center gap-2 rounded-lg px-2 py-1 text-left" onClick={openFeedback}>
          <QuestionIcon size={15} aria-hidden /> Yardım ve geri bildirim
        </button>
        <button type="button" title="velorin'de açılır" className="zelt-row flex items-center gap-2 rounded-lg px-2 py-1 text-left" onClick={openSettings}>
          Ayarlar <ArrowSquareOutIcon size={12} aria-hidden />
        </button>
        <AccountMenu />
      </div>
    </>
  );
}

function Rail({ toggleRail, search, analyses }: { toggleRail: () => void; search: () => void; analyses: number }) {
  const streaming = useChatStore((s) => s.isStreaming);
  const icon = "zelt-row flex h-10 w-10 items-center justify-center rounded-lg";
  return (
    <>
      <div data-zelt-drag-region className="h-11 w-full shrink-0" />
      <button type="button" title="Kenar çubuğunu aç (⌘\)" aria-label="Kenar çubuğunu aç" className={icon} onClick={toggleRail}>
        <SidebarSimpleIcon size={18} />
      </button>
      <span aria-hidden className="py-2 font-display text-lg font-semibold">
        v
      </span>
      <button type="button" title="Yeni sohbet (⌘N)" aria-label="Yeni sohbet" disabled={streaming} className={icon} onClick={newConversation}>
        <NotePencilIcon size={18} />
      </button>
      <button type="button" title="Sohbetlerde ara (⌘K)" aria-label="Sohbetlerde ara" className={icon} onClick={search}>
        <MagnifyingGlassIcon size={18} />
      </button>
      {usePlaces(true, analyses)}
      <div className="flex-1" />
      <UpdateCard compact />
      <NotificationBell compact className="flex h-10 w-10 items-center justify-center" />
      <button type="button" title="Yardım ve geri bildirim" aria-label="Yardım ve geri bildirim" className={icon} onClick={() => useFeedbackDialogStore.getState().setOpen(true)}>
        <QuestionIcon size={18} />
      </button>
      <button type="button" title="Ayarlar (velorin'de açılır)" aria-label="Ayarlar" className={icon} onClick={openSettings}>
        <ArrowSquareOutIcon size={18} />
      </button>
      <div className="pb-3 pt-1">
        <AccountMenu compact />
      </div>
    </>
  );
}
