// The decision screen on the in-memory cloud and the backend on 127.0.0.1:
// a research from the form to the list, its statistics filter and paging,
// and lookups.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import type { MemoryCloud } from "../../../cloud/memory";
import { resetAllStores } from "../../../stores/registry";
import { AuthProvider } from "../../auth/AuthProvider";
import { startTestServer, waitFor, type TestServer } from "../../chat/testServer";
import { chamberChoicesFor } from "./DecisionForm";
import { DecisionScreen } from "./DecisionScreen";
import { signedInCloud } from "../testCloud";

// Generous: CI and this machine are loaded.
const waitLong = (check: () => boolean, what: string, ms = 15_000) => waitFor(check, what, ms);

let mem: MemoryCloud;
let server: TestServer;
let lookup: unknown[] = [];
beforeEach(async () => {
  mem = await signedInCloud();
  server = await startTestServer();
  server.handle((req, res) => {
    res.writeHead(200, { "Content-Type": "application/json" });
    if (req.url === "/jobs/search") res.end(JSON.stringify({ job_id: "list-1" }));
    else if (req.url === "/case-lookup") res.end(JSON.stringify({ results: lookup }));
    else res.end(JSON.stringify({ text: "Karar metni." }));
  });
});
afterEach(async () => {
  cleanup();
  resetAllStores();
  await server.close();
});

const results = Array.from({ length: 120 }, (_, i) => ({ id: i + 1, daire: i % 2 ? "3. Ceza Dairesi" : "12. Ceza Dairesi", esas_no: `2020/${i}`, sonuc: i < 30 ? "Onama" : undefined, yil: 2020, summary: "özet" }));

const view = () => render(<AuthProvider><DecisionScreen /></AuthProvider>);

describe("the decision screen", () => {
  it("runs a research from the form to the list, filters by an outcome and pages by 50", async () => {
    const { container } = view();
    fireEvent.change(container.querySelector("[data-decision-query]")!, { target: { value: "hırsızlık suçunda etkin pişmanlık" } });
    fireEvent.click(container.querySelector("[data-decision-start]")!);
    await waitLong(() => server.seen.some((r) => r.url === "/jobs/search"), "the job request");
    expect(JSON.parse(server.seen.find((r) => r.url === "/jobs/search")!.body)).toMatchObject({ mode: "list", top_k: 50, include_summaries: true, collections: ["ceza"] });
    await waitLong(() => container.querySelector("[data-processing]") !== null, "the progress view", 15_000);
    await act(async () => void (await mem.docs.set("jobs/list-1", { status: "completed", input: { query: "hırsızlık suçunda etkin pişmanlık", collections: ["ceza"] }, output: { results, total_found: 4321 } })));
    await waitLong(() => container.querySelector("[data-decision-results]") !== null, "the results", 15_000);
    expect(container.querySelectorAll("[data-result-row]")).toHaveLength(50);
    expect(screen.getByText("4321 sonuç")).toBeTruthy();
    fireEvent.click(container.querySelector("[data-more]")!);
    expect(container.querySelectorAll("[data-result-row]")).toHaveLength(100);
    fireEvent.click(container.querySelector('[data-stat-sonuc="onama"]')!);
    expect(container.querySelectorAll("[data-result-row]")).toHaveLength(30);
    expect(container.querySelector("[data-more]")).toBeNull();
  });

  it.each([
    [[{ id: 5, daire: "3. Ceza Dairesi", esas_no: "2017/9644", text: "Tam metin." }], true],
    [[{ id: 5, daire: "3. Ceza Dairesi" }, { id: 6, daire: "4. Ceza Dairesi" }], false],
  ])("a lookup with %# hits opens the detail only for one", async (hits, opens) => {
    lookup = hits;
    const { container } = view();
    fireEvent.click(screen.getByText("Karar Numarası ile Bul"));
    fireEvent.change(container.querySelector('[data-lookup="esas"]')!, { target: { value: " 2017/9644 " } });
    fireEvent.click(container.querySelector("[data-lookup-run]")!);
    await waitLong(() => container.querySelector("[data-decision-results]") !== null, "the lookup result");
    expect(JSON.parse(server.seen.at(-1)!.body)).toEqual({ collection: "ceza", esas_no: "2017/9644" });
    expect(!!container.querySelector("[data-decision-detail]")).toBe(opens);
    expect(container.querySelector("[data-stats-panel]")).toBeNull();
  });

  it("a lookup without hits says so", async () => {
    lookup = [];
    const { container } = view();
    fireEvent.click(screen.getByText("Karar Numarası ile Bul"));
    fireEvent.change(container.querySelector('[data-lookup="karar"]')!, { target: { value: "2019/1" } });
    fireEvent.keyDown(container.querySelector('[data-lookup="karar"]')!, { key: "Enter" });
    await waitLong(() => screen.queryByText("Sonuç bulunamadı. Lütfen numarayı kontrol edin.") !== null, "the message");
  });

  it("offers chambers only for exactly one of ceza, hukuk or idare", () => {
    expect(chamberChoicesFor(["ceza"])!.at(-1)).toBe("Ceza Genel Kurulu");
    expect(chamberChoicesFor(["ceza", "hukuk"])).toBeNull();
    expect(chamberChoicesFor(["anayasa"])).toEqual([]);
    expect(chamberChoicesFor(["regulatory"])).toBeNull();
  });
});
