// Feedback against the in-memory cloud: the record first, screenshots after
// it (a failing one skipped), the service told without waiting; a failing
// record keeps the dialog and its content; pastes take images only.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { setCloud } from "../../cloud";
import { createMemoryCloud, type MemoryCloud } from "../../cloud/memory";
import { resetAllStores } from "../../stores/registry";
import { useToastStore } from "../../ui/toasts";
import { useRouterStore } from "../../services/router";
import { useUpdaterStore } from "../updates/store";

vi.mock("../auth/AuthProvider", () => ({
  useAuth: () => ({ firebaseUser: { uid: "u1", email: "deniz@example.com" }, user: { id: "u1", email: "deniz@example.com", displayName: "Deniz Aksoy" } }),
}));

const { compressImage } = await import("./compressImage");
const { sendFeedback } = await import("./send");
const { default: FeedbackDialog, CLOSE_AFTER_SENT_MS } = await import("./FeedbackDialog");
const { useFeedbackDialogStore, useFeedbackDraft } = await import("./store");

let mem: MemoryCloud;
let posted: Array<{ url: string; body: unknown; auth: string | null }>;

beforeEach(() => {
  resetAllStores();
  mem = createMemoryCloud();
  mem.auth.addAccount({ email: "deniz@example.com", password: "x", uid: "u1" });
  setCloud(mem);
  posted = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
    posted.push({ url, body: JSON.parse(String(init.body)), auth: new Headers(init.headers).get("authorization") });
    throw new Error("bildirim ulaşmadı"); // ignored
  });
  URL.createObjectURL = vi.fn(() => `blob:${Math.random()}`);
  URL.revokeObjectURL = vi.fn();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const png = (name: string) => new File([name], name, { type: "image/png" });

describe("sending", () => {
  it("stores the record, skips a failing screenshot and lists the stored ones", async () => {
    await mem.auth.signIn("deniz@example.com", "x");
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const compress = async (b: Blob) => {
      if ((b as File).name === "bozuk.png") throw new Error("Görsel yüklenemedi");
      return new Blob([await b.text()], { type: "image/jpeg" });
    };
    const id = await sendFeedback(
      { uid: "u1", email: "deniz@example.com", displayName: "Deniz", category: "bug", text: "  Yanlış madde  ", page: "zelt v0.1.58 · /dashboard", images: [png("a.png"), png("bozuk.png"), png("c.png")] },
      compress,
    );
    const record = (await mem.docs.get(`feedback/${id}`)).data!;
    expect(record).toMatchObject({ userId: "u1", category: "bug", text: "Yanlış madde", lastSender: "user", read: false, lastMessagePreview: "Yanlış madde" });
    expect(record.screenshots).toEqual([`users/u1/feedback/${id}/shot_0.jpg`, `users/u1/feedback/${id}/shot_2.jpg`]);
    expect(mem.storage.files.get(`users/u1/feedback/${id}/shot_0.jpg`)?.contentType).toBe("image/jpeg");
    expect(log.mock.calls.some((c) => c[0] === "Screenshot upload error:")).toBe(true);
    await waitFor(() => expect(posted).toHaveLength(1));
    expect(posted[0].url.endsWith("/feedback/notify")).toBe(true);
    expect(posted[0].body).toEqual({ message: "Yanlış madde", page: "zelt v0.1.58 · /dashboard", category: "bug" });
    expect(posted[0].auth).toMatch(/^Bearer /);
  });

  it("with no screenshot stored the record has no screenshots field", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const id = await sendFeedback(
      { uid: "u1", email: "", displayName: "", category: "general", text: "x", page: "zelt · /dashboard", images: [png("a.png")] },
      () => Promise.reject(new Error("Sıkıştırma başarısız")),
    );
    expect((await mem.docs.get(`feedback/${id}`)).data).not.toHaveProperty("screenshots");
  });
});

describe("compressImage", () => {
  class FakeImage {
    onload: (() => void) | null = null;
    onerror: (() => void) | null = null;
    naturalWidth = 3200;
    naturalHeight = 1000;
    static loads = true;
    set src(_u: string) {
      setTimeout(() => (FakeImage.loads ? this.onload?.() : this.onerror?.()), 0);
    }
  }
  const draw = vi.fn();

  it.each([
    ["image does not load", false, true, true, "Görsel yüklenemedi"],
    ["no canvas context", true, false, true, "Canvas context alınamadı"],
    ["encoder gives nothing", true, true, false, "Sıkıştırma başarısız"],
    ["success", true, true, true, null],
  ])("%s: the object URL is revoked", async (_name, loads, context, encodes, error) => {
    vi.stubGlobal("Image", FakeImage);
    FakeImage.loads = loads;
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue((context ? { drawImage: draw } : null) as never);
    vi.spyOn(HTMLCanvasElement.prototype, "toBlob").mockImplementation(function (this: HTMLCanvasElement, cb) {
      cb(encodes ? new Blob([`${this.width}x${this.height}`], { type: "image/jpeg" }) : null);
    });
    const result = compressImage(new Blob(["x"]));
    if (error) await expect(result).rejects.toThrow(error);
    else expect(await (await result).text()).toBe("1600x500");
    expect(URL.revokeObjectURL).toHaveBeenCalledTimes(1);
  });
});

describe("dialog", () => {
  function open() {
    useFeedbackDialogStore.getState().setOpen(true);
    return render(<FeedbackDialog />);
  }
  const paste = (files: File[]) => {
    const event = new Event("paste", { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
    event.clipboardData = { files };
    act(() => void document.dispatchEvent(event));
    return event.defaultPrevented;
  };

  it("a paste keeps the first five images, prevents the default only with an image, and the add button goes at five", () => {
    open();
    expect(paste([new File(["t"], "t.txt", { type: "text/plain" })])).toBe(false);
    expect(paste([1, 2, 3, 4, 5, 6].map((i) => png(`${i}.png`)))).toBe(true);
    expect(useFeedbackDraft.getState().images.map((f) => (f as File).name)).toEqual(["1.png", "2.png", "3.png", "4.png", "5.png"]);
    expect(screen.queryByRole("button", { name: "Görsel ekle" })).toBeNull();
    fireEvent.click(screen.getAllByRole("button", { name: "Kaldır" })[0]);
    expect(screen.getByRole("button", { name: "Görsel ekle" })).toBeTruthy();
  });

  it("a failing record write keeps the dialog and its content; closing and reopening keeps it too", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    mem.docs.faults.failNext.set("add", "unavailable");
    const view = open();
    fireEvent.change(screen.getByLabelText("Mesajınız"), { target: { value: "Kaynak yanlış" } });
    fireEvent.click(screen.getByRole("button", { name: "Hatalı İçerik" }));
    fireEvent.click(screen.getByRole("button", { name: "Gönder" }));
    await waitFor(() => expect(useToastStore.getState().toasts[0]).toMatchObject({ type: "error", title: "Gönderilemedi" }));
    expect(screen.getByRole("dialog", { name: "Geri Bildirim" })).toBeTruthy();

    fireEvent.keyDown(window, { key: "Escape" });
    expect(useFeedbackDialogStore.getState().open).toBe(false);
    view.rerender(<FeedbackDialog />);
    act(() => useFeedbackDialogStore.getState().setOpen(true));
    expect((screen.getByLabelText("Mesajınız") as HTMLTextAreaElement).value).toBe("Kaynak yanlış");
    expect(screen.getByRole("button", { name: "Hatalı İçerik" }).getAttribute("aria-pressed")).toBe("true");
  });

  it("a sent message thanks, closes after 1.5 s and starts the next one empty", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    useUpdaterStore.setState({ current: "0.1.58" });
    useRouterStore.setState({ path: "/dashboard/dava" });
    open();
    fireEvent.change(screen.getByLabelText("Mesajınız"), { target: { value: "Teşekkürler" } });
    fireEvent.click(screen.getByRole("button", { name: "Gönder" }));
    await screen.findByText("Geri bildiriminiz alındı!");
    const stored = await mem.docs.query({ collection: "feedback" });
    expect(stored.docs[0].data).toMatchObject({ page: "zelt v0.1.58 · /dashboard/dava", email: "deniz@example.com", displayName: "Deniz Aksoy" });
    await act(async () => void (await vi.advanceTimersByTimeAsync(CLOSE_AFTER_SENT_MS)));
    expect(useFeedbackDialogStore.getState().open).toBe(false);
    expect(useFeedbackDraft.getState().text).toBe("");
  });
});
