// The in-app PDF document tabs: which documents are open, which one shows,
// and whether the document panel is visible. Persisted under "zelt:docs"
// (per machine) so open documents survive a restart; emptied, and the key
// removed, when the signed-in account changes, so one user's documents
// never show for the next.
import { create } from "zustand";

import { journalPlatformBaseUrl, thesisCentreHost } from "../../config/settings";
import { readText, removeKey, writeJson } from "../../services/storage";
import { registerReset } from "../../stores/registry";
import { forgetDocumentBytes } from "./docBytes";

export interface DocTab {
  id: string; // the document address without its fragment
  url: string; // the same text
  title: string;
  page: number; // the page to show, from 1
  printed?: number; // a printed page number to find
  jump: number; // changes on every repeated open so the view jumps again
  lastPage?: number; // the last page the reader was on
}

export interface DocTabsState {
  tabs: DocTab[];
  activeId: string | null;
  visible: boolean;
  open: (url: string, title?: string, printedPage?: number) => void;
  close: (id: string) => void;
  activate: (id: string) => void;
  setLastPage: (id: string, page: number) => void;
  show: () => void;
  hide: () => void;
  reset: () => void;
}

export const DOCS_STORAGE_KEY = "zelt:docs";
export const SAVE_DELAY_MS = 400;

export function docId(url: string): string {
  const hash = url.indexOf("#");
  return hash < 0 ? url : url.slice(0, hash);
}

// The page asked for by a "page=n" parameter of the fragment, if any.
export function fragmentPage(url: string): number | undefined {
  const hash = url.indexOf("#");
  if (hash < 0) return undefined;
  const m = /(?:^|[&#;])page=(\d+)/.exec(url.slice(hash + 1));
  if (!m) return undefined;
  const n = Number(m[1]);
  return Number.isSafeInteger(n) && n >= 1 ? n : undefined;
}

const positive = (n: unknown): n is number => typeof n === "number" && Number.isSafeInteger(n) && n >= 1;

export function loadTabs(raw: string | null): Pick<DocTabsState, "tabs" | "activeId"> {
  try {
    const value: unknown = JSON.parse(raw ?? "null");
    if (!value || typeof value !== "object" || !Array.isArray((value as { tabs?: unknown }).tabs)) return { tabs: [], activeId: null };
    const stored = value as { tabs: unknown[]; activeId?: unknown };
    const tabs: DocTab[] = [];
    for (const t of stored.tabs) {
      if (!t || typeof t !== "object") continue;
      const { id, url, title, lastPage } = t as Record<string, unknown>;
      if (typeof id !== "string" || typeof url !== "string" || id === "" || tabs.some((x) => x.id === id)) continue;
      const last = positive(lastPage) ? lastPage : undefined;
      tabs.push({ id, url, title: typeof title === "string" && title.trim() ? title : "Belge", page: last ?? 1, jump: 0, lastPage: last });
    }
    const activeId = typeof stored.activeId === "string" && tabs.some((t) => t.id === stored.activeId) ? stored.activeId : (tabs[0]?.id ?? null);
    return { tabs, activeId };
  } catch {
    return { tabs: [], activeId: null };
  }
}

function readStorage(): string | null {
  return readText(DOCS_STORAGE_KEY);
}

// Writes go out 400 ms after the last change, so scrolling through a
// document does not write on every page.
let saveTimer: ReturnType<typeof setTimeout> | null = null;

function scheduleSave(): void {
  if (saveTimer !== null) clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = null;
    const { tabs, activeId } = useDocTabsStore.getState();
    // Storage full or unavailable: the tabs stay for this run.
    writeJson(DOCS_STORAGE_KEY, { tabs: tabs.map(({ id, url, title, lastPage }) => ({ id, url, title, lastPage })), activeId }, { notify: false });
  }, SAVE_DELAY_MS);
}

export const useDocTabsStore = create<DocTabsState>((set, get) => ({
  ...loadTabs(readStorage()),
  visible: false,
  open: (url, title, printedPage) => {
    const id = docId(url);
    const page = fragmentPage(url);
    const printed = positive(printedPage) ? printedPage : undefined;
    const tabs = get().tabs.slice();
    const at = tabs.findIndex((t) => t.id === id);
    if (at >= 0) {
      const t = tabs[at];
      if (page !== undefined || printed !== undefined) tabs[at] = { ...t, page: page ?? t.lastPage ?? 1, printed, jump: t.jump + 1 };
    } else {
      tabs.push({ id, url: id, title: title?.trim() || "Belge", page: page ?? 1, printed, jump: 0 });
    }
    set({ tabs, activeId: id, visible: true });
    scheduleSave();
  },
  close: (id) => {
    const before = get().tabs;
    const at = before.findIndex((t) => t.id === id);
    if (at < 0) return;
    forgetDocumentBytes(before[at].url);
    const tabs = before.filter((t) => t.id !== id);
    let activeId = get().activeId;
    if (activeId === id) activeId = (tabs[at] ?? tabs.at(-1))?.id ?? null;
    set({ tabs, activeId, visible: get().visible && tabs.length > 0 });
    scheduleSave();
  },
  activate: (id) => {
    if (!get().tabs.some((t) => t.id === id)) return;
    set({ activeId: id, visible: true });
    scheduleSave();
  },
  setLastPage: (id, page) => {
    if (!positive(page)) return;
    const tabs = get().tabs;
    const at = tabs.findIndex((t) => t.id === id);
    if (at < 0 || tabs[at].lastPage === page) return;
    const next = tabs.slice();
    next[at] = { ...tabs[at], lastPage: page };
    set({ tabs: next });
    scheduleSave();
  },
  show: () => set({ visible: get().tabs.length > 0 }),
  hide: () => set({ visible: false }),
  // The account changed: nothing of the previous user's documents stays,
  // neither in memory nor in storage (a pending write is dropped first).
  reset: () => {
    if (saveTimer !== null) clearTimeout(saveTimer);
    saveTimer = null;
    for (const t of get().tabs) forgetDocumentBytes(t.url);
    removeKey(DOCS_STORAGE_KEY);
    set({ tabs: [], activeId: null, visible: false });
  },
}));

registerReset(() => useDocTabsStore.getState().reset());

// Addresses that open as in-app document tabs rather than outside: the
// thesis centre's PDF and record pages, the journal platform's article
// files, and any http(s) address whose path ends in ".pdf".
export function isInAppDocumentUrl(url: string): boolean {
  if (/^https?:\/\/[^#?]+\.pdf([?#].*)?$/i.test(url)) return true;
  let u: URL;
  try {
    u = new URL(url);
  } catch {
    return false;
  }
  if (u.protocol !== "http:" && u.protocol !== "https:") return false;
  const host = u.hostname.toLowerCase();
  const path = u.pathname.toLowerCase();
  if (host === thesisCentreHost && (path.startsWith("/ulusaltezmerkezi/gettezpdf") || path.startsWith("/ulusaltezmerkezi/tezgoster"))) return true;
  const journal = new URL(journalPlatformBaseUrl).hostname.toLowerCase().replace(/^www\./, "");
  if ((host === journal || host === "www." + journal) && path.indexOf("/download/article-file/") >= 1) return true;
  return false;
}
