import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { serverTimestamp, setCloud } from "../../cloud";
import { createMemoryCloud, MemoryTimestamp, type MemoryCloud } from "../../cloud/memory";
import * as bridge from "../../host/bridge";
import { resetAllStores } from "../../stores/registry";
import { confirmDialog } from "../../ui/confirm";
import { ConfirmDialogHost } from "../../ui/ConfirmDialogHost";
import { useToastStore } from "../../ui/toasts";
import { ToastHost } from "../../ui/ToastHost";
import { useRouterStore } from "../../services/router";
import { NotificationBell } from "./NotificationBell";
import { NotificationWatcher } from "./NotificationWatcher";
import { ageLabel, safeNotificationLink, useNotificationStore } from "./store";

let mem: MemoryCloud;
const col = "notifications/u1/items";
const flush = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

beforeEach(() => {
  resetAllStores();
  mem = createMemoryCloud();
  setCloud(mem);
  useNotificationStore.getState().setEnabled(true);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("pure helpers", () => {
  it.each([
    ["/dashboard/reports/decision-search", "/dashboard/reports/decision-search"],
    ["//evil.example/x", "/dashboard"],
    ["reports", "/dashboard"],
    ["https://evil.example", "/dashboard"],
    [undefined, "/dashboard"],
  ])("safe link of %j is %s", (link, safe) => {
    expect(safeNotificationLink(link)).toBe(safe);
  });

  const now = Date.UTC(2026, 2, 20, 12, 0, 0);
  it.each([
    [null, ""],
    [now - 30_000, "şimdi"],
    [now - 59 * 60_000, "59 dk"],
    [now - 3 * 3600_000 - 1, "3 sa"],
    [now - 6 * 86400_000, "6 gün"],
    [Date.UTC(2026, 2, 4, 12), "4 Mar"],
  ])("age of %j is %j", (ms, label) => {
    expect(ageLabel(ms === null ? null : new MemoryTimestamp(ms), now)).toBe(label);
  });
});

describe("toasts and confirmations", () => {
  it("removes a toast after 5 s and navigates on a linked toast's click", () => {
    vi.useFakeTimers();
    render(<ToastHost />);
    act(() => {
      useToastStore.getState().addToast({ type: "success", title: "Rapor hazır", message: "Karar listesi", link: "/dashboard/dava" });
      useToastStore.getState().addToast({ type: "error", title: "Hata" });
    });
    expect(useToastStore.getState().toasts[0].id).toMatch(/^toast-\d+-\d+$/);
    fireEvent.click(screen.getByText("Rapor hazır"));
    expect(useRouterStore.getState().path).toBe("/dashboard/dava");
    expect(screen.queryByText("Rapor hazır")).toBeNull();
    act(() => void vi.advanceTimersByTime(5000));
    expect(screen.queryByText("Hata")).toBeNull();
  });

  it("resolves a replaced confirmation with false, and Escape settles without reaching handlers below", async () => {
    render(<ConfirmDialogHost />);
    const below = vi.fn();
    window.addEventListener("keydown", below);
    let first!: Promise<boolean>;
    let second!: Promise<boolean>;
    act(() => {
      first = confirmDialog({ title: "Sil?" });
    });
    act(() => {
      second = confirmDialog({ title: "Emin misiniz?", message: "Satır 1\nSatır 2", danger: true, confirmLabel: "Sil" });
    });
    await expect(first).resolves.toBe(false);
    const dialog = screen.getByRole("alertdialog", { name: "Emin misiniz?" });
    expect(dialog.getAttribute("aria-describedby")).toBe("zelt-confirm-message");
    expect(document.activeElement?.textContent).toBe("Vazgeç");
    act(() => void fireEvent.keyDown(document.activeElement!, { key: "Escape" }));
    await expect(second).resolves.toBe(false);
    expect(below).not.toHaveBeenCalled();
    window.removeEventListener("keydown", below);

    let third!: Promise<boolean>;
    act(() => {
      third = confirmDialog({ title: "Devam?" });
    });
    fireEvent.click(screen.getByRole("button", { name: "Tamam" }));
    await expect(third).resolves.toBe(true);
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });
});

describe("notification watcher", () => {
  const put = (id: string, fields: Record<string, unknown>) => act(() => mem.docs.set(`${col}/${id}`, { createdAt: serverTimestamp(), read: false, ...fields }));

  it("lists existing items silently, announces only the newest new unread one, and respects the setting", async () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    await put("old", { title: "Eski", message: "m" });
    render(
      <>
        <NotificationWatcher uid="u1" />
        <NotificationBell />
      </>,
    );
    await flush();
    expect(useNotificationStore.getState().items.map((i) => i.id)).toEqual(["old"]);
    expect(useToastStore.getState().toasts).toEqual([]);
    expect(screen.getByTestId("bell-count").textContent).toBe("1");

    const b = mem.docs.batch();
    b.set(`${col}/n1`, { title: "Birinci", message: "a", read: false, createdAt: new MemoryTimestamp(Date.now() + 1000), link: "//evil" });
    b.set(`${col}/n2`, { title: "İkinci", message: "b", read: false, createdAt: new MemoryTimestamp(Date.now() + 2000) });
    await act(() => b.commit());
    await flush();
    expect(useToastStore.getState().toasts.map((t) => [t.title, t.link])).toEqual([["İkinci", "/dashboard"]]);

    act(() => useNotificationStore.getState().setEnabled(false));
    await put("n3", { title: "Üçüncü", createdAt: new MemoryTimestamp(Date.now() + 3000) });
    await flush();
    expect(useToastStore.getState().toasts).toHaveLength(1);
    expect(screen.getByTestId("bell-count").textContent).toBe("4");
  });

  it("sends a system notification when the window has no focus", async () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(false);
    const invoke = vi.spyOn(bridge, "invoke").mockResolvedValue(null);
    render(<NotificationWatcher uid="u1" />);
    await flush();
    await put("n1", { title: "Rapor hazır", message: "İçtihat analizi bitti" });
    await flush();
    await waitFor(() => expect(invoke).toHaveBeenCalled());
    const [cmd, args] = invoke.mock.calls[0] as [string, { options: { id: number; title: string; body: string } }];
    expect(cmd).toBe("plugin:notification|notify");
    expect(args.options).toMatchObject({ title: "Rapor hazır", body: "İçtihat analizi bitti" });
    expect(Number.isInteger(args.options.id)).toBe(true);
  });

  it("marks items read from the bell, one by one or all in one batch, and opens the item's link", async () => {
    for (let i = 0; i < 10; i++) await put(`n${i}`, { title: `Bildirim ${i}`, createdAt: new MemoryTimestamp(Date.now() + i), link: "/dashboard/dilekce" });
    render(
      <>
        <NotificationWatcher uid="u1" />
        <NotificationBell />
      </>,
    );
    await flush();
    expect(screen.getByTestId("bell-count").textContent).toBe("9+");
    fireEvent.click(screen.getByRole("button", { name: "Bildirimler" }));
    fireEvent.click(screen.getByText("Bildirim 9"));
    await flush();
    expect((await mem.docs.get(`${col}/n9`)).data?.read).toBe(true);
    expect(useRouterStore.getState().path).toBe("/dashboard/dilekce");
    fireEvent.click(screen.getByRole("button", { name: "Bildirimler" }));
    fireEvent.click(screen.getByRole("button", { name: "Tümünü okundu say" }));
    await flush();
    expect(screen.queryByTestId("bell-count")).toBeNull();
    expect(screen.queryByText("Tümünü okundu say")).toBeNull();
  });
});
