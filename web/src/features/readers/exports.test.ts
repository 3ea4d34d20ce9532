import { afterEach, describe, expect, it, vi } from "vitest";

import { downloadAnalysis, exportBody, exportFileName } from "./exports";

describe("exportFileName", () => {
  it.each([
    [{}, "pdf", "inceleme_inceleme_.pdf"],
    [{ daire: "3. Hukuk Dairesi: Ek", esas_no: "2019/1234" }, "udf", "inceleme_3._Hukuk_Dairesi_Ek_2019-1234.udf"],
    [{ daire: 'a<b>c"d|e?f*g\\h/i', esas_no: 'x:y*z"' }, "pdf", "inceleme_abcdefghi_xyz.pdf"],
    [{ daire: "\u202Eevil\u200F\u0007 name" }, "pdf", "inceleme_evil_name_.pdf"],
    [{ daire: "𝔸".repeat(40), esas_no: "😀".repeat(25) }, "pdf", `inceleme_${"𝔸".repeat(30)}_${"😀".repeat(20)}.pdf`],
  ])("%j", (args, kind, want) => {
    const name = exportFileName(args, kind as "pdf" | "udf");
    expect(name).toBe(want);
    expect(() => encodeURIComponent(name)).not.toThrow();
  });
});

describe("exportBody", () => {
  it.each([
    ["no dissent", {}, undefined],
    ["dissent not held", { karsi_oy: { var_mi: false, ozet: "x" } }, undefined],
    ["dissent held", { karsi_oy: { var_mi: true, ozet: "karşı" } }, "karşı"],
  ])("%s", (_n, data, dissent) => {
    const body = exportBody({ daire: "D", esas_no: undefined, data: { ...data, sonuc: { karar: "ONAMA" }, ozet: "öz" } });
    expect(body).toEqual({ daire: "D", sonuc_karar: "ONAMA", ozet: "öz", ...(dissent ? { karsi_oy_ozet: dissent } : {}) });
  });
});

describe("downloadAnalysis", () => {
  afterEach(() => vi.restoreAllMocks());

  it("saves the reply under the analysis name", async () => {
    const clicks: { name: string; href: string }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push({ name: this.download, href: this.href });
    });
    URL.createObjectURL = vi.fn(() => "blob:fake/1");
    URL.revokeObjectURL = vi.fn();
    const fetcher = vi.fn(async (_u: RequestInfo | URL, _i?: RequestInit) => new Response(new TextEncoder().encode("%PDF-1"), { status: 200 }));
    await downloadAnalysis("pdf", { daire: "1. CD", esas_no: "2020/1", data: {} }, fetcher);
    expect(fetcher.mock.calls[0][0]).toBe("https://api.velorin.ai/pdf/analysis");
    expect(clicks).toEqual([{ name: "inceleme_1._CD_2020-1.pdf", href: "blob:fake/1" }]);
    expect(document.querySelector("a[download]")).toBeNull();
  });

  it("reports a failed reply on the console and in an alert, never to the caller", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const fetcher = async () => new Response("iç hata", { status: 500 });
    await expect(downloadAnalysis("udf", { data: {} }, fetcher)).resolves.toBeUndefined();
    expect(log).toHaveBeenCalledWith("Analiz UDF hatası:", new Error("API hatası: 500 — iç hata"));
    expect(alert).toHaveBeenCalledWith("UDF dosyası oluşturulurken bir hata oluştu.");
  });
});
