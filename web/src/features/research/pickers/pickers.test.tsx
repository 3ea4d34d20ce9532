// The research pickers, institution names and the export file names and
// requests (backend on 127.0.0.1).
import { cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { startTestServer, type TestServer } from "../../chat/testServer";
import { caseFileName, downloadCasePdf, downloadReportUdf, reportFileName } from "../exports";
import { CollectionPicker } from "./CollectionPicker";
import { institutionLabel, INSTITUTIONS_BY_LABEL } from "./institutions";
import { mergeProjects } from "./ProjectPicker";

let server: TestServer;
beforeEach(async () => {
  server = await startTestServer();
});
afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  await server.close();
});

describe("names", () => {
  it.each([
    ["literature", "Örgütlü suçlarda etkin pişmanlık", "Doktrin_Analizi_Örgütlü_suçlarda_etkin_pişmanlık_2026-01-02.pdf"],
    ["bilinmeyen", "<>:\"/\\|?*", "rapor_rapor_2026-01-02.pdf"],
    ["analysis", "x".repeat(80), `İçtihat_Analizi_${"x".repeat(50)}_2026-01-02.pdf`],
    ["toString", "a\u202Eb", "rapor_ab_2026-01-02.pdf"],
  ])("report %s / %s", (type, query, name) => expect(reportFileName(type, query, "pdf", new Date("2026-01-02T23:00:00Z"))).toBe(name));

  it.each([
    ["3. Ceza Dairesi", "2019/1234", "3._Ceza_Dairesi_2019-1234.udf"],
    [undefined, undefined, "karar_.udf"],
    ["Daire: A|B", "2019/1234/5678/9999/1", "Daire_AB_2019-1234-5678-9999-.udf"],
  ])("decision %s %s", (daire, esas, name) => expect(caseFileName(daire, esas, "udf")).toBe(name));

  it("labels institutions, unknown keys in upper case, and sorts the chips by their short label", () => {
    expect([institutionLabel("kik"), institutionLabel("xyz"), institutionLabel(undefined)]).toEqual(["Kamu İhale Kurumu", "XYZ", "Kurul Kararı"]);
    expect(INSTITUTIONS_BY_LABEL[0].short).toBe("BDDK");
    expect(INSTITUTIONS_BY_LABEL.map((i) => i.short)).toContain("KİK");
  });

  it("lists a project that is both the user's and the organisation's once", () => {
    expect(mergeProjects([{ id: "a" }, { id: "b" }], [{ id: "b" }, { id: "c" }]).map((p) => p.id)).toEqual(["a", "b", "c"]);
  });
});

describe("CollectionPicker", () => {
  it("toggles keys, offers regulatory decisions on request and turns red when empty with an error", () => {
    const change = vi.fn();
    const { container, rerender } = render(<CollectionPicker selected={["ceza"]} onChange={change} />);
    expect(container.querySelector('[data-collection="regulatory"]')).toBeNull();
    fireEvent.click(container.querySelector('[data-collection="hukuk"]')!);
    expect(change).toHaveBeenLastCalledWith(["ceza", "hukuk"]);
    fireEvent.click(container.querySelector('[data-collection="ceza"]')!);
    expect(change).toHaveBeenLastCalledWith([]);
    rerender(<CollectionPicker selected={[]} onChange={change} error showRegulatory />);
    expect(container.querySelector("[data-error]")).toBeTruthy();
    expect(container.querySelector('[data-collection="regulatory"]')).toBeTruthy();
  });
});

describe("exports", () => {
  it("posts the content, hands the file over under its name, and alerts on failure", async () => {
    const created: Blob[] = [];
    vi.spyOn(URL, "createObjectURL").mockImplementation((b) => (created.push(b as Blob), "blob:x"));
    vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    const names: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download);
    });
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    server.handle((_req, res) => {
      res.writeHead(200, { "Content-Type": "application/pdf" });
      res.end("%PDF-1.4");
    });
    expect(await downloadCasePdf({ daire: "3. Ceza Dairesi", esas_no: "2019/1234", text: "metin", glossary: [] })).toBe(true);
    const sent = server.seen.at(-1)!;
    expect(sent.url).toBe("/pdf/case");
    expect(JSON.parse(sent.body)).not.toHaveProperty("glossary");
    expect(names).toEqual(["3._Ceza_Dairesi_2019-1234.pdf"]);
    expect(await created[0].text()).toBe("%PDF-1.4");

    server.handle((_req, res) => {
      res.writeHead(500);
      res.end("bozuk");
    });
    expect(await downloadReportUdf({ title: "t", query: "q", content: "c", reportType: "literature" })).toBe(false);
    expect(server.seen.at(-1)!.url).toBe("/udf/report");
    expect(alert).toHaveBeenCalledWith("UDF dosyası oluşturulurken bir hata oluştu.");
  });
});
