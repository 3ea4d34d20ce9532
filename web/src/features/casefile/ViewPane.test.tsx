// The case file's view of a cited decision on the backend on 127.0.0.1: its
// official source link, the favourite control and the decision's downloads.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useSyncExternalStore } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { startTestServer, waitFor, type TestServer } from "../chat/testServer";
import { FavoritesContext, type FavoriteCaseRecord, type FavoritesPort } from "../readers/favorites";
import { signedInCloud } from "../research/testCloud";
import { ViewContent } from "./ViewPane";

vi.setConfig({ testTimeout: 20_000 });

let server: TestServer;
beforeEach(async () => {
  await signedInCloud();
  server = await startTestServer();
  server.handle((req, res) => {
    if (req.url === "/pdf/case") {
      res.writeHead(200, { "Content-Type": "application/pdf" });
      res.end("%PDF-1.4");
    } else {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ text: "Karar metni burada." }));
    }
  });
});
afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  await server.close();
});

function favouritesPort() {
  const favorites = new Map<string, FavoriteCaseRecord>();
  const listeners = new Set<() => void>();
  let version = 0;
  const changed = () => (version++, listeners.forEach((l) => l()));
  const port: FavoritesPort = {
    useFavorites: () => {
      useSyncExternalStore((l) => (listeners.add(l), () => listeners.delete(l)), () => version);
      return {
        isFavorite: (id) => favorites.has(id),
        addFavorite: async (r) => void (favorites.set(r.qdrantId, r), changed()),
        removeFavoriteByQdrantId: async (id) => void (favorites.delete(id), changed()),
      };
    },
    useProjects: () => [],
    useOrgProjects: () => [],
    useProjectCases: () => ({ addCaseToProject: async () => undefined }),
  };
  return { port, favorites };
}

const show = (item: Record<string, unknown>, collection: string, port: FavoritesPort) =>
  render(
    <FavoritesContext.Provider value={port}>
      <ViewContent rec={{}} view={{ kind: "case", item, collection }} open={() => {}} onSaveAnalysis={() => {}} />
    </FavoritesContext.Provider>,
  );

describe("a cited decision in the case file", () => {
  it("links its official page, keeps it as a favourite and downloads it once its text is in", async () => {
    const { port, favorites } = favouritesPort();
    const names: string[] = [];
    vi.spyOn(URL, "createObjectURL").mockImplementation(() => "blob:x");
    vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download);
    });
    const { container } = show({ id: 777, daire: "3. Hukuk Dairesi", esas_no: "2021/12", karar_no: "2022/3", tarih: "01.02.2022" }, "hukuk", port);
    expect(container.querySelector<HTMLAnchorElement>("[data-source-link]")!.href).toMatch(/\/ictihat\/777$/);
    expect(screen.getByTitle<HTMLButtonElement>("İndir").disabled).toBe(true);
    await waitFor(() => screen.queryByText(/Karar metni burada/) !== null, "the decision's text", 15_000);

    await act(async () => fireEvent.click(screen.getByTitle("Favorilere ekle")));
    expect(favorites.get("777")).toMatchObject({ qdrantId: "777", collection: "hukuk", daire: "3. Hukuk Dairesi", esas_no: "2021/12" });

    fireEvent.click(screen.getByTitle("İndir"));
    fireEvent.click(screen.getByText("PDF"));
    await waitFor(() => names.length > 0, "the download", 15_000);
    const sent = server.seen.find((r) => r.url === "/pdf/case")!;
    expect(JSON.parse(sent.body)).toMatchObject({ daire: "3. Hukuk Dairesi", esas_no: "2021/12", text: "Karar metni burada." });
    expect(names).toEqual(["3._Hukuk_Dairesi_2021-12.pdf"]);
  });

  it.each([
    ["a regulator's decision links its own page", { id: "k-1", kurum: "Rekabet Kurumu", source_url: "https://www.rekabet.gov.tr/karar/1" }, "regulatory", "https://www.rekabet.gov.tr/karar/1"],
    ["a page that is not on the web gets no link", { id: "k-2", source_url: "javascript:alert(1)" }, "regulatory", null],
    ["a foreign court's decision has no portal page", { id: 5, daire: "AİHM" }, "aihm", null],
  ])("%s", async (_what, item, collection, link) => {
    const { container } = show(item, collection, favouritesPort().port);
    expect(container.querySelector<HTMLAnchorElement>("[data-source-link]")?.href ?? null).toBe(link);
    await waitFor(() => screen.queryByText(/Karar metni burada/) !== null, "the decision's text", 15_000);
  });
});

describe("citation markers in the case file's reports", () => {
  const topics = [
    { baslik: "Tahliye", koleksiyon: "hukuk", reportAnswer: "Konu raporu 【2:iki haklı ihtar】.", reportSources: [{ id: 11, daire: "3. Hukuk Dairesi", esas_no: "2021/5" }, { id: 12, daire: "6. Hukuk Dairesi", esas_no: "2020/8" }] },
    { baslik: "İdari yön", koleksiyon: "idare", reportAnswer: "", reportSources: [{ id: 21, daire: "Danıştay 10. Daire", esas_no: "2019/3" }] },
  ];
  const synthesis = "## Sentez Raporu\nTahliye 【1】, idari yön 【3:iptal davası】, fazlası 【4】.\n\n```\nörnek 【2】\n```";
  const rec = { topics, synthesisReport: synthesis };
  const shown = (view: { kind: "sentez" } | { kind: "konu"; index: number }) => {
    const open = vi.fn();
    render(<ViewContent rec={rec} view={view} open={open} onSaveAnalysis={() => {}} />);
    return open;
  };

  it.each([
    ["the synthesis numbers all topics' sources in order", { kind: "sentez" as const }, "Kaynak 3 - tıkla", { id: 21 }, "idare", "iptal davası"],
    ["the synthesis's first marker", { kind: "sentez" as const }, "Kaynak 1 - tıkla", { id: 11 }, "hukuk", undefined],
    ["a topic's report cites its own sources", { kind: "konu" as const, index: 0 }, "Kaynak 2 - tıkla", { id: 12 }, "hukuk", "iki haklı ihtar"],
  ])("%s: a marker opens its decision with the cited passage", async (_what, view, title, item, collection, highlight) => {
    const open = shown(view);
    const marker = await screen.findByTitle(title);
    expect(marker.getAttribute("role")).toBe("link");
    fireEvent.click(marker);
    expect(open).toHaveBeenCalledWith({ kind: "case", item: expect.objectContaining(item), collection, highlight });
  });

  it("leaves a marker past the sources as plain text, and one in code as written", async () => {
    const open = shown({ kind: "sentez" });
    const past = await screen.findByText("[4]");
    expect(past.closest("[role=link], a, button")).toBeNull();
    fireEvent.click(past);
    expect(open).not.toHaveBeenCalled();
    expect(screen.getByText(/örnek 【2】/).tagName).toBe("CODE");
    expect(screen.queryByTitle("Kaynak 4 - tıkla")).toBeNull();
  });
});
