// The wipe dialog: its counts, and the list cleared with the right toast
// whatever the host answers.
import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../../host/commands", () => ({ invokeCommand: (...a: unknown[]) => invoke(...a) }));

const { useConfirmStore, settleConfirm } = await import("../../ui/confirm");
const { useToastStore } = await import("../../ui/toasts");
const local = await import("../localEngines");
const { LocalDataWipeDialog, wipeConfirmText } = await import("./localDataWipe");

const rec = (id: string) => ({ id, title: id, updatedAt: "2026-03-10T10:00:00.000Z", sessionId: "", started: false, model: "codex" });

beforeEach(() => {
  localStorage.clear();
  local.resetLocalStoreForTests();
  local.resetSyncForTests();
  useToastStore.setState({ toasts: [] });
  invoke.mockReset();
  local.setLocalStoreUser("u1");
});

describe("local data wipe dialog", () => {
  it("names the conversations and those not yet on the account (conflict and full included)", async () => {
    for (const id of ["local-a", "local-b", "local-c", "local-d"]) local.upsertLocalConversation(rec(id));
    localStorage.setItem("velorin-zelt:u:u1:byo:sync", JSON.stringify({ "local-a": { h: {} }, "local-b": { h: {}, conflict: true }, "local-c": { h: {}, full: true } }));
    const done = LocalDataWipeDialog(null);
    const asked = useConfirmStore.getState().pending?.request;
    expect(asked).toMatchObject({ title: "Yerel sohbet verileri silinsin mi?", confirmLabel: "Hepsini sil", danger: true });
    expect(asked?.message).toBe(wipeConfirmText(4, 3));
    expect(asked?.message).toContain("4 sohbetin bu Mac'teki kopyası");
    expect(asked?.message).toContain("3 sohbet henüz hesabına aktarılmadı; bunlar tamamen silinir. ");
    settleConfirm(false);
    await done;
    expect(invoke).not.toHaveBeenCalled();
    expect(wipeConfirmText(0, 0)).toBe(
      "Kendi aboneliğinle yaptığın sohbetlerin bu Mac'teki kopyası ve yapay zekâ motorlarının bu uygulamada tuttuğu oturum kayıtları silinecek. Sohbetlerin velorin hesabındaki kopyaları silinmez; onları sohbet listesinden tek tek silebilirsin. Motor girişlerin (Claude, Codex vb.) korunur. Bu işlem geri alınamaz.",
    );
  });

  it.each([
    ["a clean report", () => Promise.resolve({ removed: ["byo"], skipped: [] }), { type: "success", title: "Silindi", message: "Yerel sohbet verileri bu Mac'ten silindi." }],
    ["two skipped entries", () => Promise.resolve({ removed: [], skipped: ["a: x", "b: y"] }), { type: "error", title: "Bir kısmı silinemedi", message: "Sohbet listesi temizlendi ama motor kayıtlarından 2 öğe silinemedi. Yeniden deneyin." }],
    ["a failing host", () => Promise.reject(new Error("boom")), { type: "error", title: "Silinemedi", message: "Sohbet listesi temizlendi ama motor kayıtları silinemedi. Yeniden deneyin." }],
  ])("%s clears the list and says so", async (_name, answer, toast) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    local.upsertLocalConversation(rec("local-a"));
    invoke.mockImplementation(answer);
    const done = LocalDataWipeDialog(null);
    settleConfirm(true);
    await done;
    expect(invoke).toHaveBeenCalledWith("local_data_wipe", { convs: ["local-a"] });
    expect(local.listLocalConversations()).toEqual([]);
    expect(useToastStore.getState().toasts).toEqual([expect.objectContaining(toast)]);
  });
});
