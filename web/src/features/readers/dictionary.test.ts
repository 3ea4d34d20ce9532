import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { redirectingFetch } from "../../boot/fetchRedirect";
import { apiBaseUrl, clientVersion } from "../../config/settings";
import { analyzeCaseWith } from "./analysis";
import { lookupDictionary } from "./dictionary";
import { downloadAnalysis } from "./exports";
import { readersPorts, resetReadersPorts } from "./ports";

const signedIn = { value: true };
vi.mock("../../api/client", () => ({
  authHeaders: async () => {
    if (!signedIn.value) throw new Error("Kullanıcı girişi yapılmamış");
    return { Authorization: "Bearer t" };
  },
  apiErrorText: (body: { detail?: string }, fallback: string) => body?.detail ?? fallback,
}));

beforeEach(() => {
  signedIn.value = true;
});

const reply = (status: number, body: string) => async () => new Response(body, { status, statusText: "Server Error" });

describe("lookupDictionary", () => {
  it.each([
    ["401", reply(401, "{}"), "Oturum süresi dolmuş. Lütfen yeniden giriş yapın."],
    ["detail", reply(422, '{"detail": "Terim çok uzun"}'), "[422] Terim çok uzun"],
    ["message", reply(500, '{"message": "Kota doldu"}'), "[500] Kota doldu"],
    ["unreadable", reply(502, "<html>"), "[502] Sözlük araması başarısız oldu."],
  ])("fails with the %s text", async (_n, fetcher, text) => {
    await expect(lookupDictionary("Vorsatz", "s", "de", fetcher)).rejects.toThrow(text);
  });

  it("asks for a signed-in user first", async () => {
    signedIn.value = false;
    const fetcher = vi.fn();
    await expect(lookupDictionary("Vorsatz", "s", "de", fetcher)).rejects.toThrow("Kullanıcı girişi yapılmamış");
    expect(fetcher).not.toHaveBeenCalled();
  });

  it("sends the term, sentence and language and returns the data", async () => {
    const fetcher = vi.fn(async (_u: RequestInfo | URL, _i?: RequestInit) => new Response('{"data": {"result": {"turkce_karsilik": "kast"}}}'));
    await expect(lookupDictionary("Vorsatz", "Er hat Vorsatz.", "de", fetcher)).resolves.toEqual({ result: { turkce_karsilik: "kast" } });
    expect(fetcher.mock.calls[0][0]).toBe("https://api.velorin.ai/tools/dictionary/lookup");
    expect(JSON.parse(String(fetcher.mock.calls[0][1]!.body))).toEqual({ term: "Vorsatz", sentence: "Er hat Vorsatz.", lang: "de" });
  });
});

describe("analyzeCaseWith", () => {
  it.each([
    ["401", reply(401, "{}"), "Oturum süresi dolmuş, lütfen tekrar giriş yapın"],
    ["backend text", reply(400, '{"detail": "Metin boş"}'), "Metin boş"],
    ["fallback", reply(500, "not json"), "Analiz başarısız: Server Error"],
  ])("fails with the %s", async (_n, fetcher, text) => {
    await expect(analyzeCaseWith(fetcher, "metin")).rejects.toThrow(text);
  });

  it("leaves an absent point id out of the body", async () => {
    const fetcher = vi.fn(async (_u: string, _i: RequestInit) => new Response("{}"));
    await analyzeCaseWith(fetcher, "metin", { collection: "ceza" });
    expect(JSON.parse(String(fetcher.mock.calls[0][1].body))).toEqual({ case_text: "metin", collection: "ceza", daire: "", esas_no: "" });
  });
});

// The service tells its clients apart by the header that the page's fetch
// redirect adds; a reader that called the host's fetch directly went without.
describe("the readers' backend requests", () => {
  afterEach(() => {
    window.fetch = pageFetch;
    resetReadersPorts();
  });
  const pageFetch = window.fetch;

  it.each([
    ["dictionary", () => lookupDictionary("Vorsatz", "s", "de")],
    ["analysis", () => readersPorts.analyzeCase("metin")],
    ["export", () => downloadAnalysis("udf", { data: {} })],
  ])("%s goes out through the page's fetch with the client header", async (_n, run) => {
    const seen: { url: string; client: string | null }[] = [];
    const viaHost = async (input: RequestInfo | URL, init?: RequestInit) => {
      seen.push({ url: String(input), client: new Headers(init?.headers).get("X-Velorin-Client") });
      return new Response("{}", { status: 500 });
    };
    window.fetch = redirectingFetch(pageFetch, viaHost);
    vi.spyOn(window, "alert").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    await run().catch(() => undefined);
    expect(seen).toHaveLength(1);
    expect(seen[0].url.startsWith(apiBaseUrl + "/")).toBe(true);
    expect(seen[0].client).toBe(clientVersion);
  });
});
