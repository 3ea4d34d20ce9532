// The case-law report screen's rules and states, its decision pane (text,
// analysis kept in the saved record, similar decisions) and the comparative
// screen's job, over the in-memory cloud and a backend on 127.0.0.1.
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import type { MemoryCloud } from "../../../cloud/memory";
import { useRouterStore } from "../../../services/router";
import { resetAllStores } from "../../../stores/registry";
import { AuthProvider } from "../../auth/AuthProvider";
import { startTestServer, waitFor, type TestServer } from "../../chat/testServer";
import { toDecisionItem } from "../items";
import { useDecisionSearchStore } from "../stores";
import { signedInCloud } from "../testCloud";
import { ComparativeScreen } from "../comparative/ComparativeScreen";
import { comparativeActions, useComparativeStore } from "../comparative/comparativeStore";
import { AnalysisScreen } from "./AnalysisScreen";
import { canDeepen, sourceLines, splitSections } from "./analysisText";

const waitLong = (check: () => boolean, what: string) => waitFor(check, what, 15_000);
const json = (res: import("node:http").ServerResponse, body: unknown, status = 200) => {
  res.writeHead(status, { "Content-Type": "application/json" });
  res.end(JSON.stringify(body));
};

describe("report rules", () => {
  it.each([
    ["no marker: all doctrine", "Metin", { doctrine: "Metin", caseLaw: "" }],
    ["both sections", "Doktrin\n<!-- KARAR_ANALIZI -->\nİçtihat", { doctrine: "Doktrin", caseLaw: "İçtihat" }],
    ["empty doctrine", "<!-- KARAR_ANALIZI -->İçtihat", { doctrine: "", caseLaw: "İçtihat" }],
  ])("%s", (_, answer, expected) => expect(splitSections(answer)).toEqual(expected));

  const base = { status: "completed", jobId: "j", engine: "standart", doctrine: false, chronological: false, collections: ["ceza"] };
  it.each([
    ["a standard one-court result", {}, true],
    ["an advanced result", { engine: "ileri" }, false],
    ["a chronological result", { chronological: true }, false],
    ["a two-court result", { collections: ["ceza", "hukuk"] }, false],
    ["a result without a job", { jobId: null }, false],
  ])("deepen offered for %s: %s", (_, change, offered) => expect(canDeepen({ ...base, ...change })).toBe(offered));

  it.each([
    [{ kurum: "rekabet", baslik: "Birleşme", karar_no: "21-1" }, ["Rekabet Kurumu", "Birleşme"]],
    [{ dava_adi: "CASE OF ÖZ v. TURKEY", daire: "Second Section", source_collection: "aihm" }, ["ÖZ v. TURKEY", "Second Section"]],
    [{ esas_no: "2020/1" }, ["N/A", "2020/1"]],
  ])("names source row %#", (raw, lines) => {
    const [name, second] = sourceLines(toDecisionItem(raw));
    expect(name).toContain(lines[0].split(" ")[0]);
    expect(second).toBe(lines[1]);
  });
});

describe("the case-law report screen", () => {
  let mem: MemoryCloud;
  let server: TestServer;
  beforeEach(async () => {
    mem = await signedInCloud();
    server = await startTestServer();
    server.handle((req, res) => {
      if (req.url === "/jobs/search") return json(res, { job_id: "rapor-1" });
      if (req.url.startsWith("/source/")) return json(res, { text: "T.C. YARGITAY\nKararın tam metni burada." });
      if (req.url === "/analyze/case") return json(res, { ozet: "Kararın özeti.", sonuc: { karar: "Onama" } });
      if (req.url.startsWith("/similar/hukuk/11")) return json(res, { results: [] });
      if (req.url.startsWith("/similar/")) return json(res, { results: [{ id: 90, daire: "3. Hukuk Dairesi", esas_no: "2019/5" }] });
      json(res, {}, 404);
    });
    useRouterStore.getState().navigate("/dashboard/search/analysis");
  });
  afterEach(async () => {
    cleanup();
    resetAllStores();
    await server.close();
  });

  it("refuses to start without a court, sends the advanced level, and shows the progress then the report", async () => {
    const { container } = render(<AuthProvider><AnalysisScreen /></AuthProvider>);
    fireEvent.change(container.querySelector("[data-analysis-query]")!, { target: { value: "Kira tespit davasında emsal" } });
    fireEvent.click(container.querySelector("[data-analysis-start]")!);
    expect(container.textContent).toContain("En az bir mahkeme seçin");
    fireEvent.click([...container.querySelectorAll("[data-collection-picker] button")].find((b) => b.textContent?.includes("Hukuk"))!);
    fireEvent.click([...container.querySelectorAll("[data-levels] button")].find((b) => b.textContent?.startsWith("İleri"))!);
    fireEvent.click(container.querySelector("[data-analysis-start]")!);
    await waitLong(() => server.seen.some((r) => r.url === "/jobs/search"), "the job request");
    expect(JSON.parse(server.seen.find((r) => r.url === "/jobs/search")!.body)).toMatchObject({ mode: "report", engine: "ileri", collections: ["hukuk"] });
    await waitLong(() => container.querySelector('[data-constellation="ictihat"]') !== null, "the advanced report's constellation");
    await act(async () => {
      await mem.docs.set("users/u1/searches/kayit-1", { mode: "decision-analysis", _jobId: "rapor-1", query: "Kira tespit davasında emsal" });
      await mem.docs.set("jobs/rapor-1", {
        status: "completed",
        input: { query: "Kira tespit davasında emsal", collections: ["hukuk"], engine: "ileri" },
        output: { answer: "## Sonuç\nEmsal kararlar 【1:kira bedeli】 ve 【7】.", sources: [{ id: 11, daire: "3. Hukuk Dairesi", esas_no: "2020/1", source_collection: "hukuk" }], engine: "ileri" },
      });
    });
    await waitLong(() => container.querySelector("[data-report-result]") !== null, "the report");
    expect(container.textContent).toContain("Kararlar (1)");
    expect(container.querySelector("[data-deepen]")).toBeNull();
    expect(localStorage.getItem("velorin.raporSeviyesi")).toBe("ileri");
  }, 60_000);

  it("opens a decision, fetches its text, analyses it into the saved record, and stays when no similar decision is found", async () => {
    await act(async () => {
      await mem.docs.set("users/u1/searches/kayit-2", { mode: "decision-analysis", _jobId: "rapor-2", query: "Tahliye", caseAnalyses: { "x/../y": { ozet: "eski" } } });
      await mem.docs.set("jobs/rapor-2", {
        status: "completed",
        input: { query: "Tahliye", collections: ["hukuk"] },
        output: { answer: "Doktrin <img src=x onerror=alert(1)>\n<!-- KARAR_ANALIZI -->\nİçtihat 【1】", sources: [{ id: 11, daire: "3. Hukuk Dairesi", esas_no: "2020/1", source_collection: "hukuk" }] },
      });
      useRouterStore.getState().navigate("/dashboard/search/analysis?jobId=rapor-2");
    });
    const { container } = render(<AuthProvider><AnalysisScreen /></AuthProvider>);
    await waitLong(() => container.querySelector("[data-report-result]") !== null, "the reopened report");
    expect(container.querySelector("[data-deepen]")).not.toBeNull();
    fireEvent.click(container.querySelector('[data-source-row="1"]')!);
    await waitLong(() => container.textContent!.includes("Kararın tam metni burada."), "the fetched text");
    fireEvent.click([...container.querySelectorAll('[role="tab"]')].find((t) => t.textContent === "İncele")!);
    await waitLong(() => container.querySelector("[data-analysis-invite]") !== null, "the invitation");
    expect(container.textContent).toContain("AI ile Karar İnceleme");
    await waitLong(() => container.querySelector("h1 button") !== null, "the saved record");
    fireEvent.click([...container.querySelectorAll("[data-analysis-invite] button")][0]);
    await waitLong(() => container.textContent!.includes("Kararın özeti."), "the analysis");
    const analyse = JSON.parse(server.seen.find((r) => r.url === "/analyze/case")!.body);
    expect(analyse).toMatchObject({ collection: "hukuk", esas_no: "2020/1" });
    let saved: string[] = [];
    await waitLong(() => {
      void mem.docs.get("users/u1/searches/kayit-2").then((d) => (saved = Object.keys((d.data?.caseAnalyses as object) ?? {}).sort()));
      return saved.length === 2;
    }, "the analysis saved in the record");
    expect(saved).toEqual(["3. Hukuk Dairesi_2020/1", "x/../y"]);
    fireEvent.click([...container.querySelectorAll("button")].find((b) => b.textContent?.endsWith("Benzer Kararlar"))!);
    await waitLong(() => server.seen.some((r) => r.url.startsWith("/similar/hukuk/11")), "the similar request");
    await waitLong(() => !container.querySelector("[aria-busy]"), "the similar request settled");
    expect(useRouterStore.getState().path).toBe("/dashboard/search/analysis");
    expect(useDecisionSearchStore.getState()._isLookup).toBe(false);
  }, 60_000);
});

describe("the comparative screen", () => {
  let mem: MemoryCloud;
  let server: TestServer;
  beforeEach(async () => {
    mem = await signedInCloud();
    server = await startTestServer();
    useRouterStore.getState().navigate("/dashboard/search/comparative");
  });
  afterEach(async () => {
    cleanup();
    resetAllStores();
    await server.close();
  });

  it("ignores a job id that arrives after the user cancelled", async () => {
    let reply: () => void = () => undefined;
    server.handle((_req, res) => void (reply = () => json(res, { job_id: "yabanci-1" })));
    const { container } = render(<AuthProvider><ComparativeScreen /></AuthProvider>);
    fireEvent.change(container.querySelector("[data-comparative-query]")!, { target: { value: "Meşru müdafaa" } });
    fireEvent.click(container.querySelector("[data-comparative-start]")!);
    await waitLong(() => server.seen.length === 1, "the job request");
    expect(JSON.parse(server.seen[0].body)).toMatchObject({ mode: "bgh_report", collections: ["bgh_straf"] });
    act(() => comparativeActions.cancel());
    reply();
    await waitLong(() => useComparativeStore.getState().status === "idle", "idle");
    await new Promise((r) => setTimeout(r, 300));
    expect(useComparativeStore.getState()).toMatchObject({ status: "idle", jobId: null, stop: null });
    expect(container.querySelector("[data-comparative-form]")).not.toBeNull();
  }, 30_000);

  it("reopens a United States job on its tab, and a comparative one with both groups", async () => {
    await act(async () => {
      await mem.docs.set("jobs/abd-1", { status: "processing", input: { query: "İfade özgürlüğü", collection: "scotus", mode: "bgh_report" }, createdAt: new Date() });
      await mem.docs.set("jobs/kars-1", {
        status: "completed",
        input: { query: "Meşru müdafaa", collection: "bgh_straf", mode: "comparative" },
        output: { answer: "Alman 【2_DE:Notwehr】, Türk 【1_TR】.", sources: [{ id: 1, daire: "1. Ceza Dairesi", esas_no: "2020/1" }, { id: 2, daire: "4. StS", esas_no: "4 StR 1/20", source_collection: "bgh_straf" }, { id: 3, daire: "5. StS", esas_no: "5 StR 2/21", source_collection: "bgh_straf" }], processing_time: 12.34 },
      });
    });
    await act(() => comparativeActions.open("abd-1"));
    expect(useComparativeStore.getState()).toMatchObject({ status: "processing", chip: "scotus" });
    expect(useComparativeStore.getState().country.key).toBe("us");
    await act(() => comparativeActions.open("kars-1"));
    const { container } = render(<AuthProvider><ComparativeScreen /></AuthProvider>);
    await waitLong(() => container.querySelector("[data-report-result]") !== null, "the comparative report");
    expect(container.textContent).toContain("Türk Kararları (1)");
    expect(container.textContent).toContain("Alman Kararları (2)");
    expect(container.textContent).toContain("12.3s");
    await waitLong(() => container.querySelectorAll(".cite-num").length === 2, "the citations");
    expect([...container.querySelectorAll(".cite-num")].map((c) => c.textContent)).toEqual(["[3]", "[1]"]);
  }, 30_000);
});
