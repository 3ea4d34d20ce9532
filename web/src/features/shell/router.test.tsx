import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

import { setCloud } from "../../cloud";
import { createMemoryCloud } from "../../cloud/memory";
import { websiteBaseUrl } from "../../config/settings";
import * as bridge from "../../host/bridge";
import { resetAllStores } from "../../stores/registry";
import { AuthProvider } from "../auth/AuthProvider";
import { dragHasAcceptedFiles, takeDroppedFiles } from "./droppedFiles";
import { FileDropZone } from "./FileDropZone";
import { reportTypeOf } from "./reportTypes";
import { RouteFrame } from "./RouteFrame";
import { routeName } from "./routes";
import { caseFileId, isInAppRoute, parseAppPath, useRouterStore, websitePageUrl } from "../../services/router";

const SITE = "https://velorin.ai";

// The screens are lazily loaded modules: transform them once, outside the
// tests' own time limits (a loaded machine takes seconds per module).
beforeAll(async () => {
  await Promise.all([import("../../screens/search-article"), import("../../screens/reports-type")]);
}, 120_000);

describe("in-app routes", () => {
  it.each([
    ["/dashboard", true],
    ["/dashboard/", true],
    ["/dashboard/search/document", true],
    ["/dashboard/search/documents", false],
    ["/dashboard/search/Analysis", false],
    ["/dashboard/reports/decision-analysis/", true],
    ["/dashboard/reports/unknown", false],
    ["/dashboard/tools/infaz-hesaplama", false],
    ["/dashboard/dava", true],
    ["/dashboard/dava/abc%20d", true],
    ["/dashboard/dava/a/b", false],
    ["/dashboard/dilekce?x=1", true],
    ["https://velorin.ai/dashboard/dava", true],
    ["https://velorin.ai.evil.com/dashboard", false],
    ["https://example.com/dashboard", false],
    ["/pricing", false],
  ])("%s in-app: %s", (target, inApp) => {
    expect(isInAppRoute(target, SITE)).toBe(inApp);
  });

  it.each([
    ["/dashboard/", { path: "/dashboard", search: "" }],
    ["/dashboard/search/decision?q=hırsızlık", { path: "/dashboard/search/decision", search: "?q=h%C4%B1rs%C4%B1zl%C4%B1k" }],
    ["/", { path: "/", search: "" }],
    ["https://velorin.ai/dashboard/dava/", { path: "/dashboard/dava", search: "" }],
  ])("parses %s", (target, loc) => {
    expect(parseAppPath(target, SITE)).toEqual(loc);
  });

  it.each([
    ["pricing", "https://velorin.ai/pricing"],
    ["/register", "https://velorin.ai/register"],
    ["https://example.com/x", "https://example.com/x"],
  ])("website page for %s", (target, url) => {
    expect(websitePageUrl(target, SITE)).toBe(url);
  });

  it.each([
    ["/dashboard/search/comparative", "search-comparative"],
    ["/dashboard/reports/document-analysis", "reports-document-analysis"],
    ["/dashboard/reports/infaz-hesaplama", "reports-type"],
    ["/dashboard/dava", "dava-list"],
    ["/dashboard/dava/42", "dava-detail"],
    ["/dashboard/dilekce", "dilekce"],
    ["/dashboard/other", null],
  ])("screen of %s", (path, screenName) => {
    expect(routeName(path)?.screen ?? null).toBe(screenName);
  });

  it.each([
    ["/dashboard/dava/a%2Fb", { id: "a/b" }],
    ["/dashboard/dava/%E0%A4%A", { id: "%E0%A4%A" }],
    ["/dashboard/dava", {}],
  ])("case file of %s", (path, route) => {
    expect(caseFileId(path)).toEqual(route);
  });

  it.each([
    ["/dashboard/reports/decision-search", "decision-search", false],
    ["/dashboard/search/article", "article-research", true],
    ["/dashboard/search/bogus", null, false],
  ])("report type of %s", (path, type, research) => {
    const k = reportTypeOf(path);
    expect(k?.type.type ?? null).toBe(type);
    if (k) expect(k.research).toBe(research);
  });
});

describe("navigation", () => {
  beforeEach(() => resetAllStores());
  const state = () => useRouterStore.getState();

  it("adds history only for a new location, honours replace, and goes back home from an empty history", () => {
    state().navigate("/dashboard");
    expect(state().history).toEqual([]);
    state().navigate("/dashboard/dava?x=1");
    state().navigate("/dashboard/dava?x=1");
    state().navigate("/dashboard/dava?x=2");
    expect(state().history).toEqual([
      { path: "/dashboard", search: "" },
      { path: "/dashboard/dava", search: "?x=1" },
    ]);
    state().navigate("/dashboard/dilekce", { replace: true });
    expect(state().history).toHaveLength(2);
    state().back();
    expect([state().path, state().search]).toEqual(["/dashboard/dava", "?x=1"]);
    state().back();
    state().back();
    expect([state().path, state().history]).toEqual(["/dashboard", []]);
  });

  it("opens a path that is not in-app on the web site and stays where it is", async () => {
    const invoke = vi.spyOn(bridge, "invoke").mockResolvedValue(null);
    state().navigate("/dashboard/tools/infaz-hesaplama");
    expect(state().path).toBe("/dashboard");
    expect(invoke).toHaveBeenCalledWith("plugin:opener|open_url", { url: `${websiteBaseUrl}/dashboard/tools/infaz-hesaplama`, with: null });
  });
});

describe("route frame and drop zone", () => {
  beforeEach(() => resetAllStores());
  afterEach(cleanup);

  it("shows report tabs, switches with replace and loads the screen lazily", async () => {
    act(() => useRouterStore.getState().navigate("/dashboard/reports/decision-search"));
    // The research screens read the account (their project pickers).
    setCloud(createMemoryCloud());
    render(
      <AuthProvider>
        <RouteFrame />
      </AuthProvider>,
    );
    expect(screen.getByRole("tab", { name: "Karar Listesi", selected: true })).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Doktrin Analizi" }));
    expect(useRouterStore.getState().path).toBe("/dashboard/reports/article-research");
    expect(useRouterStore.getState().history).toHaveLength(1);
    // The screens are separate modules: a loaded machine may take seconds.
    const lazyWait = { timeout: 15_000 };
    expect(await screen.findByRole("heading", { name: "Doktrin Analizlerim" }, lazyWait)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Yeni doktrin analizi" }));
    expect(useRouterStore.getState().path).toBe("/dashboard/search/article");
    expect(await screen.findByRole("heading", { name: "Doktrin Analizi" }, lazyWait)).toBeTruthy();
  });

  it("opens the other types from its menu, which Escape closes", async () => {
    act(() => useRouterStore.getState().navigate("/dashboard/reports/infaz-hesaplama"));
    setCloud(createMemoryCloud());
    render(
      <AuthProvider>
        <RouteFrame />
      </AuthProvider>,
    );
    await screen.findByRole("heading", { name: "İnfaz Hesaplamalarım" }, { timeout: 15_000 });
    fireEvent.click(screen.getByRole("tab", { name: "İnfaz hesapları" }));
    expect(screen.getByRole("menu")).toBeTruthy();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(screen.getByRole("tab", { name: "İnfaz hesapları" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Yabancı mahkeme analizleri" }));
    expect(useRouterStore.getState().path).toBe("/dashboard/reports/comparative-analysis");
    expect(screen.queryByRole("button", { name: "Yeni yabancı mahkeme analizi" })).toBeTruthy();
  });

  const fileList = (...names: string[]) => {
    const files = names.map((n) => new File(["x"], n));
    return Object.assign(files, { item: (i: number) => files[i] }) as unknown as FileList;
  };
  const drag = (type: string, names: string[]) => {
    const e = new Event(type, { bubbles: true, cancelable: true });
    Object.defineProperty(e, "dataTransfer", { value: { files: fileList(...names), items: names.map(() => ({ kind: "file" })) } });
    act(() => void window.dispatchEvent(e));
    return e;
  };

  it.each([
    [["karar.PDF"], true],
    [["scan.tiff", "notes.txt"], true],
    [["notes.txt"], false],
  ])("accepts a drag of %j: %s", (names, ok) => {
    expect(dragHasAcceptedFiles({ files: fileList(...names), items: [] as unknown as DataTransferItemList })).toBe(ok);
  });

  it("shows the overlay for accepted files, hands over every dropped file and navigates", () => {
    render(<FileDropZone />);
    drag("dragenter", ["a.pdf"]);
    expect(screen.getByText("Dosya araştırması başlat")).toBeTruthy();
    drag("dragleave", []);
    expect(screen.queryByText("Dosya araştırması başlat")).toBeNull();
    drag("dragenter", ["notes.txt"]);
    expect(screen.queryByTestId("drop-overlay")).toBeNull();
    const drop = drag("drop", ["notes.txt", "b.pdf"]);
    expect(drop.defaultPrevented).toBe(true);
    expect(useRouterStore.getState().path).toBe("/dashboard/search/document");
    expect(takeDroppedFiles()?.map((f) => f.name)).toEqual(["notes.txt", "b.pdf"]);
    expect(takeDroppedFiles()).toBeNull();
    // On the document research screen the drop is left to the screen.
    expect(drag("drop", ["c.pdf"]).defaultPrevented).toBe(false);
  });
});
