// The route table: each screen is a module of its own, loaded on first use,
// so the main script holds none of them.
import { lazy, type ComponentType, type ReactElement } from "react";

const screens = {
  "search-analysis": lazy(() => import("../../screens/search-analysis")),
  "search-document": lazy(() => import("../../screens/search-document")),
  "search-decision": lazy(() => import("../../screens/search-decision")),
  "search-article": lazy(() => import("../../screens/search-article")),
  "search-comparative": lazy(() => import("../../screens/search-comparative")),
  "reports-document-analysis": lazy(() => import("../../screens/reports-document-analysis")),
  "dava-list": lazy(() => import("../../screens/dava-list")),
  "dava-detail": lazy(() => import("../../screens/dava-detail")),
  dilekce: lazy(() => import("../../screens/dilekce")),
  "reports-type": lazy(() => import("../../screens/reports-type")) as ComponentType<{ params: Promise<{ type: string }> }>,
};

export type ScreenName = keyof typeof screens;

// One params promise per report type, so a screen sees the same object on
// every render.
const reportParams = new Map<string, Promise<{ type: string }>>();
function paramsFor(type: string): Promise<{ type: string }> {
  let p = reportParams.get(type);
  if (!p) reportParams.set(type, (p = Promise.resolve({ type })));
  return p;
}

// The screen's name for a path, or null (exported for tests).
export function routeName(path: string): { screen: ScreenName; type?: string } | null {
  let m = /^\/dashboard\/search\/([a-z-]+)$/.exec(path);
  if (m && ["analysis", "document", "decision", "article", "comparative"].includes(m[1])) return { screen: `search-${m[1]}` as ScreenName };
  if (path === "/dashboard/reports/document-analysis") return { screen: "reports-document-analysis" };
  if (path === "/dashboard/dava") return { screen: "dava-list" };
  if (/^\/dashboard\/dava\/[^/]+$/.test(path)) return { screen: "dava-detail" };
  if (path === "/dashboard/dilekce") return { screen: "dilekce" };
  m = /^\/dashboard\/reports\/([a-z-]+)$/.exec(path);
  if (m) return { screen: "reports-type", type: m[1] };
  return null;
}

export function resolveRoute(path: string): ReactElement | null {
  const r = routeName(path);
  if (!r) return null;
  if (r.screen === "reports-type") {
    const Screen = screens["reports-type"];
    return <Screen params={paramsFor(r.type!)} />;
  }
  const Screen = screens[r.screen] as ComponentType;
  return <Screen />;
}
