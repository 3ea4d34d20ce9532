// The in-app PDF document tabs: which documents are open and whether the
// document panel shows. Persisted under "zelt:docs" so open documents
// survive a restart.
import { create } from "zustand";
import { registerReset } from "../../stores/registry";

export interface DocTab {
  id: string; // the document address without its fragment
  url: string;
  title: string;
  page: number;
  lastPage?: number;
  printedPage?: number;
}

export interface DocTabsState {
  tabs: DocTab[];
  activeId: string | null;
  visible: boolean;
  open: (url: string, title?: string, printedPage?: number) => void;
  activate: (id: string) => void;
  close: (id: string) => void;
  show: () => void;
  hide: () => void;
  reset: () => void;
}

const STORAGE_KEY = "zelt:docs";

export function docId(url: string): string {
  const hash = url.indexOf("#");
  return hash < 0 ? url : url.slice(0, hash);
}

function load(): Pick<DocTabsState, "tabs" | "activeId"> {
  try {
    const raw = JSON.parse(localStorage.getItem(STORAGE_KEY) ?? "null");
    if (raw && Array.isArray(raw.tabs)) {
      const tabs = raw.tabs.filter((t: DocTab) => t && typeof t.url === "string" && typeof t.id === "string");
      const activeId = typeof raw.activeId === "string" ? raw.activeId : (tabs.at(-1)?.id ?? null);
      return { tabs, activeId };
    }
  } catch {
    // unreadable: start empty
  }
  return { tabs: [], activeId: null };
}

function save(state: Pick<DocTabsState, "tabs" | "activeId">): void {
  try {
    localStorage.setItem(STORAGE_KEY, JSON.stringify({ tabs: state.tabs, activeId: state.activeId }));
  } catch {
    // storage full or unavailable: the tabs stay for this run
  }
}

export const useDocTabsStore = create<DocTabsState>((set, get) => ({
  ...load(),
  visible: false,
  open: (url, title, printedPage) => {
    const id = docId(url);
    const tabs = get().tabs.slice();
    const at = tabs.findIndex((t) => t.id === id);
    if (at < 0) tabs.push({ id, url, title: title || "Belge", page: 1, printedPage });
    else if (printedPage !== undefined) tabs[at] = { ...tabs[at], printedPage };
    set({ tabs, activeId: id, visible: true });
    save(get());
  },
  activate: (id) => {
    if (get().tabs.some((t) => t.id === id)) set({ activeId: id, visible: true });
    save(get());
  },
  close: (id) => {
    const tabs = get().tabs.filter((t) => t.id !== id);
    const activeId = get().activeId === id ? (tabs.at(-1)?.id ?? null) : get().activeId;
    set({ tabs, activeId, visible: tabs.length > 0 && get().visible });
    save(get());
  },
  show: () => set({ visible: get().tabs.length > 0 }),
  hide: () => set({ visible: false }),
  reset: () => set({ tabs: [], activeId: null, visible: false }),
}));

registerReset(() => useDocTabsStore.getState().reset());

// Addresses that open as in-app document tabs rather than outside.
export function isInAppDocumentUrl(url: string): boolean {
  let u: URL;
  try {
    u = new URL(url);
  } catch {
    return false;
  }
  if (u.protocol !== "http:" && u.protocol !== "https:") return false;
  const host = u.hostname.toLowerCase();
  if (host === "tez.yok.gov.tr" && /\/UlusalTezMerkezi\/(TezGoster|tezDetay|TezIndir)/i.test(u.pathname)) return true;
  if (host === "dergipark.org.tr" && /\/download\/article-file\//i.test(u.pathname)) return true;
  return /\.pdf$/i.test(u.pathname);
}
