// Drafts in transactions, the case file's waits against the fake clock and
// the bulk research, on the in-memory cloud and a backend on 127.0.0.1.
import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { MemoryCloud } from "../../cloud/memory";
import { startTestServer, type TestServer } from "../chat/testServer";
import { signedInCloud } from "../research/testCloud";
import { addDocuments, bulkResearch, generatePetition, researchOne, synthesize, topicKey } from "./actions";
import { createDraft, deleteDraft, geriAl, kaliciSil, PURGE_AFTER_MS, saveCaseAnalysis, TaslakCakismasi, updateDraft } from "./drafts";
import { petitionStale, storedWidth, synthesisStale, topicRunning } from "./model";
import { useCaseWork } from "./useCaseWork";
import { settleConfirm, useConfirmStore } from "../../ui/confirm";

let mem: MemoryCloud;
let server: TestServer;

beforeEach(async () => {
  mem = await signedInCloud();
  server = await startTestServer();
  server.handle((req, res) => {
    res.setHeader("content-type", "application/json");
    res.end(JSON.stringify({ job_id: `job-${req.url.split("/").pop()}` }));
  });
});

afterEach(async () => {
  vi.useRealTimers();
  await server.close();
});

describe("drafts", () => {
  it("keeps both saves made from two windows at once: the second sees the conflict", async () => {
    const id = await createDraft("u1", { title: "Dilekçe", content: "<p>ilk</p>" });
    const saves = await Promise.allSettled([
      updateDraft("u1", id, { content: "<p>pencere A</p>" }, { beklenenRevision: 0 }),
      updateDraft("u1", id, { content: "<p>pencere B</p>" }, { beklenenRevision: 0 }),
    ]);
    const ok = saves.filter((s) => s.status === "fulfilled");
    const lost = saves.filter((s): s is PromiseRejectedResult => s.status === "rejected");
    expect(ok.map((s) => (s as PromiseFulfilledResult<number | null>).value)).toEqual([1]);
    expect(lost).toHaveLength(1);
    const conflict = lost[0].reason as TaslakCakismasi;
    expect(conflict).toBeInstanceOf(TaslakCakismasi);
    expect(conflict.message).toBe("Taslak siz açtıktan sonra değişti; kaydetmeden önce karşılaştırın.");
    const stored = (await mem.docs.get(`users/u1/drafts/${id}`)).data!;
    expect([conflict.storedRevision, conflict.storedContent]).toEqual([1, stored.content]);
    expect(stored.revision).toBe(1);
  });

  it.each([
    ["a stale revision", 0, "Taslak siz açtıktan sonra değişti; kaydetmeden önce karşılaştırın."],
    ["a missing draft", null, "Taslak bulunamadı"],
  ])("refuses %s", async (_, expected, message) => {
    const id = await createDraft("u1", { title: "T", content: "a" });
    await updateDraft("u1", id, { content: "b" });
    const target = expected === null ? "yok" : id;
    await expect(updateDraft("u1", target, { content: "c" }, { beklenenRevision: expected ?? 0 })).rejects.toThrow(message);
    expect((await mem.docs.get(`users/u1/drafts/${id}`)).data).toMatchObject({ content: "b", revision: 1 });
  });

  it("deletes softly with a purge time, restores, and purges with the versions", async () => {
    const id = await createDraft("u1", { title: "T", content: "a", petitionDocId: "d1" });
    await mem.docs.set(`users/u1/drafts/${id}/versions/v1`, { content: "eski" });
    const now = Date.UTC(2026, 5, 1);
    await deleteDraft("u1", id, now);
    expect((await mem.docs.get(`users/u1/drafts/${id}`)).data).toMatchObject({ purgeAt: now + PURGE_AFTER_MS, content: "a" });
    await geriAl("u1", id);
    const back = (await mem.docs.get(`users/u1/drafts/${id}`)).data!;
    expect("deletedAt" in back || "purgeAt" in back).toBe(false);
    await kaliciSil("u1", id);
    expect((await mem.docs.get(`users/u1/drafts/${id}`)).exists).toBe(false);
    expect((await mem.docs.get(`users/u1/drafts/${id}/versions/v1`)).exists).toBe(false);
    await expect(createDraft(null, { title: "x", content: "" })).rejects.toThrow("User not authenticated");
  });

  it("keeps two decision analyses saved at once into the same file", async () => {
    await mem.docs.set("users/u1/document-analyses/d1", { caseAnalyses: { eski: { ozet: "0" } } });
    await Promise.all([saveCaseAnalysis("u1", "d1", "3. HD_2021/5", { ozet: "a" }), saveCaseAnalysis("u1", "d1", "6. HD_2020/3", { ozet: "b" })]);
    expect(Object.keys((await mem.docs.get("users/u1/document-analyses/d1")).data!.caseAnalyses as object).sort()).toEqual(["3. HD_2021/5", "6. HD_2020/3", "eski"]);
  });
});

describe("waits", () => {
  const clock = () => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  // Lets the request travel on the real network until the wait's own
  // timer is set (however loaded the machine is).
  const settle = async () => {
    for (let i = 0; i < 50 || (vi.getTimerCount() === 0 && i < 200_000); i++) await new Promise((r) => setImmediate(r));
  };

  it.each([
    ["synthesis", 240, () => synthesize("d1"), "synthesize-job", "Sentez beklenenden uzun sürüyor. Arka planda devam ediyor; bitince bildirim gelecek."],
    ["petition", 180, () => generatePetition("d1"), "generate-petition", "Dilekçe hâlâ hazırlanıyor. Hazır olunca bildirim gelecek."],
    ["added documents", 240, () => addDocuments("d1", [new File(["%PDF"], "ek.pdf", { type: "application/pdf" })]), "add-files", "Belge ekleme beklenenden uzun sürüyor. Arka planda devam ediyor; bitince bildirim gelecek."],
  ])("the %s wait ends after %i s with its text; the job is not touched", async (_, seconds, run, job, message) => {
    clock();
    await mem.docs.set(`jobs/job-${job}`, { status: "processing" });
    const outcome = run().then(() => "done", (e: Error) => e.message);
    await settle();
    await vi.advanceTimersByTimeAsync(seconds * 1000 - 1000);
    let settled = false;
    void outcome.then(() => (settled = true));
    await settle();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(await outcome).toBe(message);
    expect((await mem.docs.get(`jobs/job-${job}`)).data).toEqual({ status: "processing" });
  });

  it("a topic's research gives up waiting after 300 s, and a failure keeps its own text", async () => {
    clock();
    const never = researchOne(() => new Promise(() => {}), 0).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(300_000);
    expect(await never).toBe("Araştırma beklenenden uzun sürüyor. Arka planda devam ediyor; bitince bildirim gelecek.");
    await expect(researchOne(() => Promise.reject(new Error("")), 0)).rejects.toThrow("Konu araştırılamadı.");
  });

  it("a failed job and an unreadable file end in their texts", async () => {
    await mem.docs.set("jobs/job-synthesize-job", { status: "failed", error: { message: "Kota doldu" } });
    await expect(synthesize("d1")).rejects.toThrow("Kota doldu");
    await mem.docs.set("jobs/job-generate-petition", { status: "failed" });
    await expect(generatePetition("d1")).rejects.toThrow("Dilekçe oluşturulamadı.");
    await expect(addDocuments("d1", [new File([], "bos.pdf", { type: "application/pdf" })])).rejects.toThrow("bos.pdf okunamadı");
  });
});

describe("petition", () => {
  it.each([
    ["on the file", false, 1],
    ["after the user left the file", true, 0],
  ])("a petition that finishes %s replaces the file's address %i times", async (_, leave, replaced) => {
    const done = vi.fn();
    const { result, unmount } = renderHook(() =>
      useCaseWork({ id: "d1", record: () => ({}), researchTopic: async () => {}, addTopic: async () => 0, removeTopic: async () => {}, onPetitionDone: done }),
    );
    await mem.docs.set("jobs/job-generate-petition", { status: "processing" });
    const running = result.current.petition();
    await vi.waitFor(() => expect(useConfirmStore.getState().pending).not.toBeNull());
    settleConfirm(true);
    await vi.waitFor(() => expect(server.seen.some((r) => r.url.endsWith("/generate-petition"))).toBe(true));
    if (leave) unmount();
    await mem.docs.set("jobs/job-generate-petition", { status: "completed", output: {} });
    await running;
    expect(done).toHaveBeenCalledTimes(replaced);
    if (!leave) unmount();
  });
});

describe("bulk research", () => {
  it("researches five pending topics three at a time and synthesises although two failed", async () => {
    const topics = ["A", "B", "C", "D", "E"].map((baslik) => ({ baslik }) as Record<string, unknown>);
    let running = 0;
    let most = 0;
    const research = async (index: number) => {
      running++;
      most = Math.max(most, running);
      await new Promise((r) => setTimeout(r, 5));
      running--;
      if (index >= 3) throw new Error("boom");
      topics[index].reportAnswer = "rapor";
    };
    const synth = vi.fn(async () => {});
    const partial = vi.fn();
    await bulkResearch({ topics: () => topics, pending: topics.map((t) => topicKey(t.baslik)), research, synthesize: synth, onPartial: partial });
    expect(most).toBe(3);
    expect(synth).toHaveBeenCalledOnce();
    expect(partial).toHaveBeenCalledWith("2 konu araştırılamadı; kalanlarla sentez yapılıyor. Eksik konuları tek tek çalıştırabilirsiniz.");
    await expect(bulkResearch({ topics: () => topics, pending: ["d"], research, synthesize: synth })).rejects.toThrow("Hiçbir konu araştırılamadı.");
    await expect(bulkResearch({ topics: () => topics, pending: [], research, synthesize: synth })).rejects.toThrow("Araştırılacak bekleyen konu kalmadı.");
  });
});

describe("case file readings", () => {
  it("counts a research started 20 minutes ago as waiting, and tells what is stale", () => {
    const now = Date.UTC(2026, 0, 1, 12);
    expect(topicRunning({ researchJobId: "j", researchStartedAt: now - 20 * 60_000 }, 0, null, new Set(), now)).toBe(false);
    expect(topicRunning({ researchJobId: "j", researchStartedAt: now - 5 * 60_000 }, 0, null, new Set(), now)).toBe(true);
    const rec = { synthesisReport: "s", synthesisCompletedAt: now - 10, petitionText: "p", petitionGeneratedAt: now, topics: [{ researchedAt: now - 5 }] };
    expect([synthesisStale(rec), petitionStale(rec)]).toEqual([true, false]);
    expect([storedWidth("25"), storedWidth("64"), storedWidth(null)]).toEqual([50, 64, 50]);
  });
});
