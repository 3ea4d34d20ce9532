// The scoped local store: accounts apart, the list cap, the hand-over map,
// the legacy migration and a full localStorage.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { resetFullToastClock } from "../../services/storage";
import { useConfirmStore, settleConfirm } from "../../ui/confirm";
import { useToastStore } from "../../ui/toasts";
import { attachedFileDisplayText, caseFileBlock } from "./attach";
import { migrateLegacyConversations, promptLegacyMigration } from "./legacy";
import {
  clearLocalConversations,
  dropHandoff,
  findLocalConversation,
  listLocalConversations,
  loadLocalMessages,
  localTitleFrom,
  readHandoffMap,
  recordHandoff,
  removeLocalConversation,
  resetLocalStoreForTests,
  restoreLocalConversation,
  saveLocalMessages,
  setLocalStoreUser,
  upsertLocalConversation,
  type LocalConversation,
} from "./store";

const rec = (id: string, minute = 0, extra: Partial<LocalConversation> = {}): LocalConversation => ({
  id,
  title: id,
  updatedAt: new Date(Date.UTC(2026, 0, 1, 0, minute)).toISOString(),
  sessionId: "",
  started: false,
  model: "sonnet",
  ...extra,
});
const msg = (content: string) => ({ id: content, role: "user" as const, content });

beforeEach(() => {
  localStorage.clear();
  resetLocalStoreForTests();
  resetFullToastClock();
  useToastStore.setState({ toasts: [] });
});
afterEach(() => vi.restoreAllMocks());

describe("local conversations", () => {
  it("keeps two accounts on one machine apart, and nothing without an account", () => {
    upsertLocalConversation(rec("local-none"));
    expect(localStorage.length).toBe(0);
    setLocalStoreUser("u1");
    upsertLocalConversation(rec("local-a"));
    saveLocalMessages("local-a", [msg("birinci")]);
    setLocalStoreUser("u2");
    expect(listLocalConversations()).toEqual([]);
    expect(loadLocalMessages("local-a")).toEqual([]);
    upsertLocalConversation(rec("local-b"));
    setLocalStoreUser("u1");
    expect(listLocalConversations().map((r) => r.id)).toEqual(["local-a"]);
    expect(loadLocalMessages("local-a")[0].content).toBe("birinci");
    expect(Object.keys(localStorage).every((k) => k.startsWith("velorin-zelt:u:u1:") || k.startsWith("velorin-zelt:u:u2:"))).toBe(true);
  });

  it("pushes the oldest of 201 out with its messages and hand-over entries", () => {
    setLocalStoreUser("u1");
    for (let i = 0; i < 200; i++) upsertLocalConversation(rec(`local-${i}`, i));
    saveLocalMessages("local-0", [msg("eski")]);
    recordHandoff("srv-1", "local-0");
    upsertLocalConversation(rec("local-new", 500));
    const list = listLocalConversations();
    expect(list).toHaveLength(200);
    expect(list[0].id).toBe("local-new");
    expect(findLocalConversation("local-0")).toBeNull();
    expect(localStorage.getItem("velorin-zelt:u:u1:byo:msgs:local-0")).toBeNull();
    expect(readHandoffMap()).toEqual({});
  });

  it("ignores late writes for a conversation removed in this session until it is restored", () => {
    setLocalStoreUser("u1");
    upsertLocalConversation(rec("local-a"));
    removeLocalConversation("local-a");
    upsertLocalConversation(rec("local-a"));
    expect(saveLocalMessages("local-a", [msg("geç")])).toBe(false);
    expect(listLocalConversations()).toEqual([]);
    restoreLocalConversation(rec("local-a"), [msg("geri")]);
    expect(loadLocalMessages("local-a")[0].content).toBe("geri");
    clearLocalConversations();
    expect(listLocalConversations()).toEqual([]);
    expect(Object.keys(localStorage).filter((k) => k.includes("byo:msgs:"))).toEqual([]);
  });

  it("reads unreadable values as defaults and purges orphan messages on a user change", () => {
    localStorage.setItem("velorin-zelt:u:u1:byo:list", "{bozuk");
    localStorage.setItem("velorin-zelt:u:u1:handoff", "[1]");
    setLocalStoreUser("u1");
    expect(listLocalConversations()).toEqual([]);
    expect(readHandoffMap()).toEqual({});
    localStorage.setItem("velorin-zelt:u:u2:byo:list", JSON.stringify([rec("local-a")]));
    localStorage.setItem("velorin-zelt:u:u2:byo:msgs:local-a", "[]");
    localStorage.setItem("velorin-zelt:u:u2:byo:msgs:local-orphan", "[]");
    setLocalStoreUser("u2");
    expect(localStorage.getItem("velorin-zelt:u:u2:byo:msgs:local-orphan")).toBeNull();
    expect(localStorage.getItem("velorin-zelt:u:u2:byo:msgs:local-a")).toBe("[]");
  });

  it("shows one 'Kaydedilemedi' toast when storage is full and loses nothing already stored", () => {
    setLocalStoreUser("u1");
    upsertLocalConversation(rec("local-a"));
    saveLocalMessages("local-a", [msg("kalıcı")]);
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(saveLocalMessages("local-a", [msg("yeni")])).toBe(false);
    expect(upsertLocalConversation(rec("local-b"))).toBe(false);
    setItem.mockRestore();
    expect(useToastStore.getState().toasts.map((t) => [t.title, t.message])).toEqual([["Kaydedilemedi", "Sohbet geçmişi kaydedilemedi: yerel depo dolu"]]);
    expect(listLocalConversations().map((r) => r.id)).toEqual(["local-a"]);
    expect(loadLocalMessages("local-a")[0].content).toBe("kalıcı");
  });

  it("frees space by purging orphans and writes once more", () => {
    setLocalStoreUser("u1");
    localStorage.setItem("velorin-zelt:u:u1:byo:msgs:local-orphan", "[]");
    const real = Storage.prototype.setItem;
    let first = true;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, k: string, v: string) {
      if (first) {
        first = false;
        throw new DOMException("full", "QuotaExceededError");
      }
      real.call(this, k, v);
    });
    expect(upsertLocalConversation(rec("local-a"))).toBe(true);
    expect(localStorage.getItem("velorin-zelt:u:u1:byo:msgs:local-orphan")).toBeNull();
    expect(useToastStore.getState().toasts).toEqual([]);
  });

  it("titles cut at the transcript and the hand-over note", () => {
    expect(localTitleFrom("Soru nedir?\n\n(Bu sohbet …)\n<onceki_konusma>\nKullanıcı: x\n</onceki_konusma>")).toBe("Soru nedir?");
    expect(localTitleFrom(`  ${"a".repeat(100)}`)).toBe("a".repeat(80));
  });
});

describe("hand-over map", () => {
  beforeEach(() => setLocalStoreUser("u1"));

  it("keeps only the two valid shapes and announces every change", () => {
    const seen = vi.fn();
    window.addEventListener("velorin-handoff", seen);
    recordHandoff("srv-1", "local-a");
    recordHandoff("local-a", "srv-2");
    recordHandoff("srv-3", "srv-4");
    recordHandoff("x", "x");
    expect(readHandoffMap()).toEqual({ "srv-1": "local-a", "local-a": { id: "srv-2", to: "server" } });
    expect(seen).toHaveBeenCalledTimes(2);
    dropHandoff(["srv-2"]);
    expect(readHandoffMap()).toEqual({ "srv-1": "local-a" });
    window.removeEventListener("velorin-handoff", seen);
  });

  it("prunes entries of conversations no longer listed once after a user change", () => {
    upsertLocalConversation(rec("local-a"));
    recordHandoff("srv-1", "local-a");
    recordHandoff("srv-2", "local-gone");
    expect(readHandoffMap(true)).toEqual({ "srv-1": "local-a" });
    recordHandoff("srv-3", "local-gone");
    expect(readHandoffMap(true)).toEqual({ "srv-1": "local-a", "srv-3": "local-gone" });
  });
});

describe("legacy conversations", () => {
  it("moves chosen legacy conversations with their messages and hand-over entries into the account", () => {
    localStorage.setItem("velorin-zelt:byo:list", JSON.stringify([rec("local-old", 1), rec("local-keep", 2), { title: "kimliksiz" }]));
    localStorage.setItem("velorin-zelt:byo:msgs:local-old", JSON.stringify([msg("eski mesaj")]));
    localStorage.setItem("velorin-zelt:handoff", JSON.stringify({ "srv-9": "local-old", "srv-8": "local-keep" }));
    setLocalStoreUser("u1");
    expect(migrateLegacyConversations(["local-old"])).toEqual(["local-old"]);
    expect(listLocalConversations().map((r) => r.id)).toEqual(["local-old"]);
    expect(loadLocalMessages("local-old")[0].content).toBe("eski mesaj");
    expect(readHandoffMap()).toEqual({ "srv-9": "local-old" });
    expect(JSON.parse(localStorage.getItem("velorin-zelt:handoff")!)).toEqual({ "srv-8": "local-keep" });
    expect(JSON.parse(localStorage.getItem("velorin-zelt:byo:list")!).map((r: LocalConversation) => r.id)).toEqual(["local-keep"]);
    expect(localStorage.getItem("velorin-zelt:byo:msgs:local-old")).toBeNull();
  });

  it("asks once after sign-in and records the answer", async () => {
    localStorage.setItem("velorin-zelt:byo:list", JSON.stringify([rec("local-old")]));
    setLocalStoreUser("u1");
    const asked = promptLegacyMigration("u1", { auto: true });
    await vi.waitFor(() => expect(useConfirmStore.getState().pending?.request.title).toBe("Bu Mac’te önceki sürümden kalan 1 sohbet var. Bu hesaba alınsın mı?"));
    expect(useConfirmStore.getState().pending?.request.message).toMatch(/^• local-old\n\nBu hesaba alınırsa/);
    settleConfirm(false);
    await asked;
    expect(localStorage.getItem("velorin-zelt:u:u1:byo:legacy-prompted")).toBe("true");
    await promptLegacyMigration("u1", { auto: true });
    expect(useConfirmStore.getState().pending).toBeNull();
    expect(listLocalConversations()).toEqual([]);
  });
});

describe("case-file block", () => {
  it("writes the present lines only and shows the user's text compact", () => {
    const block = caseFileBlock({ title: "Kira  tespiti", belge_turu: "Dilekçe", taraflar: { davali: "B" }, topics: [{ baslik: "Uyarlama" }, {}], synthesisReport: "x".repeat(3000) }, ["/w/belge_1.pdf"]);
    expect(block.split("\n")).toEqual([
      "[Bağlı dosya — kullanıcının velorin'daki dosya araştırması]",
      "Başlık / talep: Kira tespiti",
      "Belge türü: Dilekçe",
      "Taraflar: davalı/sanık B",
      "Araştırma konuları: 1) Uyarlama",
      `Sentez raporunun başı: ${"x".repeat(2500)}…`,
      "Dosyanın asıl belgeleri (tam yol): /w/belge_1.pdf. Ayrıntı gerekiyorsa Read ile oku (uzun belgede sayfa aralığı vererek).",
      "[Dosyanın sonu]",
    ]);
    expect(attachedFileDisplayText(`Süre ne?\n\n${block}`)).toBe("📎 Kira tespiti\n\nSüre ne?");
    expect(attachedFileDisplayText(`${block}\nKullanıcının sorusu: Neden?`)).toBe("📎 Kira tespiti\n\nNeden?");
  });
});
