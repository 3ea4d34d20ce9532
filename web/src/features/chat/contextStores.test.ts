import { afterEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  bagliDosyaKaldir: vi.fn(async () => {}),
  raporBaglantisiniKaldir: vi.fn(async () => {}),
  raporuBagla: vi.fn(),
}));
vi.mock("./chatApi", () => api);

import { resetAllStores } from "../../stores/registry";
import { installChatCloud } from "./chatCloud";
import { useAttachedFileStore, useBoundReportStore } from "./contextStores";

afterEach(() => {
  resetAllStores();
  installChatCloud(null);
  vi.clearAllMocks();
});

// A cloud whose conversation reads the test answers by hand.
function manualCloud() {
  const reads: Record<string, (doc: Record<string, unknown> | null) => void> = {};
  installChatCloud({
    currentUid: () => "u1",
    readConversation: (_uid, id) => new Promise((resolve) => (reads[id] = resolve)),
    listDocumentAnalyses: async () => [],
  });
  return reads;
}

const files = () => useAttachedFileStore.getState();
const reports = () => useBoundReportStore.getState();

describe("attached case file", () => {
  it("restores the conversation's file, names an untitled one, and drops a read for a conversation left meanwhile", async () => {
    const reads = manualCloud();
    files().sohbetDegisti("c1");
    reads.c1({ bagliDosya: { id: "d1" } });
    await files().hazir;
    expect(files().bagli).toEqual({ convId: "c1", id: "d1", baslik: "Dava dosyası" });

    files().sohbetDegisti("c2");
    const late = files().hazir;
    files().sohbetDegisti("c3");
    reads.c2({ bagliDosya: { id: "d2", baslik: "Eski" } });
    await late;
    expect(files().bagli).toBeNull();
  });

  it("detaching tells the service only for a conversation with an id", () => {
    files().bagla(null, "d1", "Yeni");
    files().kaldir();
    files().bagla("c1", "d1", "Var");
    files().kaldir();
    expect(api.bagliDosyaKaldir.mock.calls).toEqual([["c1"]]);
  });
});

describe("bound report", () => {
  it("restores a report that has a search id, only while its conversation is current", async () => {
    const reads = manualCloud();
    reports().sohbetDegisti("c1");
    reads.c1({ bagliRapor: { searchId: "s1", baslik: "Rapor" } });
    await vi.waitFor(() => expect(reports().bagli).toEqual({ searchId: "s1", baslik: "Rapor" }));

    reports().sohbetDegisti("c2");
    reports().sohbetDegisti("c3");
    reads.c2({ bagliRapor: { searchId: "s2" } });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(reports()).toMatchObject({ convId: "c3", bagli: null });
  });

  it("binds through the service and unbinds its conversation", async () => {
    api.raporuBagla.mockResolvedValueOnce({ jobId: "j1", baslik: "R" });
    await reports().bagla("c9", { jobId: "j1" });
    expect(reports()).toMatchObject({ convId: "c9", bagli: { jobId: "j1", baslik: "R" } });
    reports().kaldir();
    expect(reports().bagli).toBeNull();
    expect(api.raporBaglantisiniKaldir).toHaveBeenCalledWith("c9");
  });
});
