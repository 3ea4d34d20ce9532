// The in-memory router: the web view's own address never changes. A location
// is a path and a query string; the history of earlier locations serves the
// back button. Paths outside the desktop edition's own routes open on the
// web site in the browser.
import { useMemo } from "react";
import { create } from "zustand";

import { websiteBaseUrl } from "../config/settings";
import { openExternalUrl } from "./opener";
import { registerReset } from "../stores/registry";

export interface Location {
  path: string;
  search: string;
}

export const HOME = "/dashboard";

const RESEARCH = "analysis|decision|article|comparative|document";
const REPORTS = "decision-search|decision-analysis|comparative-analysis|article-research|infaz-hesaplama|document-analysis";
const IN_APP: RegExp[] = [
  /^\/dashboard$/,
  new RegExp(`^/dashboard/search/(${RESEARCH})$`),
  new RegExp(`^/dashboard/reports/(${REPORTS})$`),
  /^\/dashboard\/dava(\/[^/]+)?$/,
  /^\/dashboard\/dilekce$/,
];

export function parseAppPath(target: string, base: string = websiteBaseUrl): Location {
  let url: URL;
  try {
    url = new URL(target, base + "/");
  } catch {
    return { path: "/", search: "" };
  }
  let path = url.pathname;
  if (path.length > 1 && path.endsWith("/")) path = path.slice(0, -1);
  return { path: path || "/", search: url.search };
}

export function isInAppRoute(target: string, base: string = websiteBaseUrl): boolean {
  if ((target.startsWith("http://") || target.startsWith("https://")) && !target.startsWith(base + "/")) return false;
  const { path } = parseAppPath(target, base);
  return IN_APP.some((r) => r.test(path));
}

export function websitePageUrl(target: string, base: string = websiteBaseUrl): string {
  if (target.startsWith("http://") || target.startsWith("https://")) return target;
  return base + (target.startsWith("/") ? "" : "/") + target;
}

export function openWebsitePage(target: string): void {
  const url = websitePageUrl(target);
  openExternalUrl(url).catch(() => {
    try {
      window.open(url, "_blank");
    } catch {
      // Nothing more to try.
    }
  });
}

interface RouterState extends Location {
  history: Location[];
  navigate: (target: string, options?: { replace?: boolean }) => void;
  back: () => void;
}

export const useRouterStore = create<RouterState>((set, get) => ({
  path: HOME,
  search: "",
  history: [],
  navigate: (target, options) => {
    if (!isInAppRoute(target)) {
      openWebsitePage(target);
      return;
    }
    const next = parseAppPath(target);
    const { path, search, history } = get();
    if (next.path === path && next.search === search) return;
    set({ ...next, history: options?.replace ? history : [...history, { path, search }] });
  },
  back: () => {
    const history = get().history;
    const last = history[history.length - 1] ?? { path: HOME, search: "" };
    set({ ...last, history: history.slice(0, -1) });
  },
}));

registerReset(() => useRouterStore.setState({ path: HOME, search: "", history: [] }));

export function goHome(): void {
  useRouterStore.getState().navigate(HOME);
}

// The page-router shape that screens written for a web site expect.
export function useAppRouter() {
  const navigate = useRouterStore((s) => s.navigate);
  const back = useRouterStore((s) => s.back);
  return useMemo(
    () => ({
      push: (href: string) => navigate(href),
      replace: (href: string) => navigate(href, { replace: true }),
      back,
      forward: () => {},
      refresh: () => {},
      prefetch: () => {},
    }),
    [navigate, back],
  );
}

export function useQueryParams(): URLSearchParams {
  const search = useRouterStore((s) => s.search);
  return useMemo(() => new URLSearchParams(search), [search]);
}

export function caseFileId(path: string): { id?: string } {
  const m = /^\/dashboard\/dava\/([^/]+)$/.exec(path);
  if (!m) return {};
  try {
    return { id: decodeURIComponent(m[1]) };
  } catch {
    return { id: m[1] };
  }
}

export function useCaseFileRoute(): { id?: string } {
  const path = useRouterStore((s) => s.path);
  return useMemo(() => caseFileId(path), [path]);
}
