// Document analyses and conversation lists on the in-memory cloud, the
// research jobs on the backend at 127.0.0.1.
import { act, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { setCloud } from "../../cloud";
import { createMemoryCloud, MemoryTimestamp, type MemoryCloud } from "../../cloud/memory";
import { AuthProvider } from "../auth/AuthProvider";
import { startTestServer, waitFor, type TestServer } from "../chat/testServer";
import { addTopic, removeTopic, renameAnalysis, researchTopic } from "./documentAnalyses";
import { useConversations, useDocumentAnalyses } from "./hooks";

let mem: MemoryCloud;
let server: TestServer;
const PATH = "users/u1/document-analyses/d1";
const wrapper = ({ children }: { children: ReactNode }) => <AuthProvider>{children}</AuthProvider>;
const tick = () => act(async () => void (await new Promise((r) => setTimeout(r, 5))));
const topics = async () => (await mem.docs.get(PATH)).data!.topics as Array<Record<string, unknown>>;

beforeEach(async () => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  mem = createMemoryCloud();
  setCloud(mem);
  mem.auth.addAccount({ email: "uye@example.com", password: "sifre-123", uid: "u1", emailVerified: true });
  mem.auth.addAccount({ email: "diger@example.com", password: "sifre-123", uid: "u2", emailVerified: true });
  await mem.docs.set("users/u1", { email: "uye@example.com" });
  await mem.docs.set("users/u2", { email: "diger@example.com" });
  await mem.auth.signIn("uye@example.com", "sifre-123");
  await mem.docs.set(PATH, {
    title: "Kira dosyası",
    createdAt: new MemoryTimestamp(Date.UTC(2026, 0, 1)),
    userIntent: "Tahliye",
    belge_ozeti: "Kira sözleşmesi",
    topics: [
      { baslik: "İhtarname Geçerliliği", aciklama: "İhtar", koleksiyon: "hukuk", arama_sorgusu: "ihtarname geçerliliği" },
      { baslik: "Temerrüt", koleksiyon: "hukuk", arama_sorgusu: "temerrüt", reportAnswer: "Var." },
    ],
  });
  server = await startTestServer();
});

afterEach(async () => {
  await server.close();
});

describe("topic edits", () => {
  it("finds a duplicate under Turkish letter case and cuts new titles after trimming", async () => {
    expect(await addTopic("u1", "d1", "  ihtarname geçerliliği ", "hukuk")).toBe(0);
    expect(await topics()).toHaveLength(2);
    // Without Turkish rules "İ" and "i" would differ and "I" would match "i".
    expect(await addTopic("u1", "d1", "İHTARNAME GEÇERLİLİĞİ", "hukuk")).toBe(0);
    expect(await addTopic("u1", "d1", "IHTARNAME GEÇERLİLİĞİ", "hukuk")).toBe(2);
    const long = `  ${"k".repeat(250)}  `;
    expect(await addTopic("u1", "d1", long, "ceza")).toBe(3);
    expect((await topics())[3]).toEqual({
      baslik: "k".repeat(200),
      aciklama: "Kullanıcının eklediği konu",
      koleksiyon: "ceza",
      arama_sorgusu: "k".repeat(200),
      oncelik: "destekleyici",
    });
    await renameAnalysis("u1", "d1", `  ${"a".repeat(150)}`);
    expect((await mem.docs.get(PATH)).data!.title).toBe("a".repeat(120));
  });

  it.each([
    ["d1", 1, "Araştırılmış konu silinemez."],
    ["d1", 5, "Konu bulunamadı"],
    ["yok", 0, "Dosya bulunamadı"],
  ])("refuses to remove topic %s/%i: %s", async (id, index, error) => {
    await expect(removeTopic("u1", id, index)).rejects.toThrow(error);
    expect(await topics()).toHaveLength(2);
  });

  it("needs a signed-in user", async () => {
    await expect(addTopic(null, "d1", "x", "hukuk")).rejects.toThrow("User not authenticated");
  });
});

describe("topic research", () => {
  beforeEach(() => {
    let n = 0;
    server.handle((_req, res) => {
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify({ job_id: `job-${++n}` }));
    });
  });

  it("sends index 0 with the context, then keeps 100 of 250 sources and clears the marks", async () => {
    const done = researchTopic("u1", "d1", 0, "standart");
    await waitFor(() => server.seen.length === 1, "the job request");
    expect(JSON.parse(server.seen[0].body)).toMatchObject({
      query: "ihtarname geçerliliği",
      collections: ["hukuk"],
      mode: "document-report",
      doc_id: "d1",
      topic_index: 0,
      context: "Kullanıcının amacı: Tahliye\n\nBelge özeti: Kira sözleşmesi\n\nBu konu: İhtar",
    });
    await vi.waitFor(async () => expect((await topics())[0].researchJobId).toBe("job-1"));
    const sources = Array.from({ length: 250 }, (_, i) => ({ id: i, daire: "3. HD", extra: "x" }));
    await mem.docs.set("jobs/job-1", { status: "completed", output: { answer: "Rapor", sources } });
    await done;
    const topic = (await topics())[0];
    expect(topic).toMatchObject({ reportAnswer: "Rapor", totalFound: 250, researchJobId: null, researchStartedAt: null });
    expect(topic.reportSources).toHaveLength(100);
    expect((topic.reportSources as unknown[])[0]).toEqual({ id: 0, daire: "3. HD", court: "", esas_no: "", karar_no: "", tarih: "", sonuc: "", dava_adi: "", yil: 0, score: 0 });
  });

  it("fails with the job's error and leaves a newer research's marks alone", async () => {
    const done = researchTopic("u1", "d1", 0);
    const failed = expect(done).rejects.toThrow("Kota doldu");
    await vi.waitFor(async () => expect((await topics())[0].researchJobId).toBe("job-1"));
    // Another window started the topic again meanwhile.
    const list = await topics();
    list[0] = { ...list[0], researchJobId: "job-9" };
    await mem.docs.update(PATH, { topics: list });
    await mem.docs.set("jobs/job-1", { status: "failed", error: { message: "Kota doldu" } });
    await failed;
    expect((await topics())[0].researchJobId).toBe("job-9");
  });
});

describe("live lists", () => {
  it("replaces the list at each snapshot, keeps it on an error, and follows the user", async () => {
    await mem.docs.set("users/u1/conversations/c1", { title: "[Bağlı dosya — x]", updatedAt: new MemoryTimestamp(Date.UTC(2026, 0, 1)), createdAt: "2026-01-01T00:00:00Z" });
    await mem.docs.set("users/u2/conversations/c9", { title: "Öteki", updatedAt: new MemoryTimestamp(1) });
    const { result } = renderHook(() => ({ c: useConversations(), a: useDocumentAnalyses() }), { wrapper });
    await tick();
    expect(result.current.c.conversations).toEqual([
      { id: "c1", title: "Dosyalı sohbet", lastMessage: "", messageCount: 0, createdAt: "2026-01-01T00:00:00.000Z", updatedAt: "2026-01-01T00:00:00.000Z" },
    ]);
    expect(result.current.a.analyses.map((a) => a.id)).toEqual(["d1"]);

    await act(async () => void (await mem.docs.set("users/u1/conversations/c2", { title: "Yeni", updatedAt: new MemoryTimestamp(Date.UTC(2026, 0, 2)), source: "desktop-byo", engine: "codex" })));
    await tick();
    expect(result.current.c.conversations.map((c) => [c.id, c.source, c.engine])).toEqual([
      ["c2", "desktop-byo", "codex"],
      ["c1", undefined, undefined],
    ]);

    mem.docs.failListeners("users/u1/conversations", "permission-denied");
    await tick();
    expect(result.current.c.conversations).toHaveLength(2);

    await act(async () => {
      await mem.auth.signOut();
      await mem.auth.signIn("diger@example.com", "sifre-123");
    });
    await tick();
    await tick();
    expect(result.current.c.conversations.map((c) => c.id)).toEqual(["c9"]);
    expect(result.current.a.analyses).toEqual([]);
  });
});
