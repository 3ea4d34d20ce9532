// The update flow against a fake updater wrapper: when the checks run, what
// a failure leaves behind, how progress counts, and the ways back after an
// installation.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { DownloadEvent } from "../../host/updater";

const host = vi.hoisted(() => ({
  check: vi.fn(),
  relaunchApp: vi.fn(),
  restart: vi.fn(),
  location: "/opt/velorin/velorin-zelt",
}));

vi.mock("../../host/bridge", async (orig) => ({ ...(await orig<object>()), inShell: () => true }));
vi.mock("../../host/updater", () => ({ check: host.check }));
vi.mock("../../host/process", () => ({ relaunch: host.restart }));
vi.mock("../../host/version", () => ({ prefetchHostVersion: async () => "0.1.58" }));
vi.mock("../../host/commands", () => ({
  invokeCommand: async (cmd: string) => {
    if (cmd === "relaunch_app") return host.relaunchApp();
    if (cmd === "app_location") return host.location;
    throw new Error(`unexpected ${cmd}`);
  },
}));

const { UpdateChecker } = await import("./UpdateChecker");
const { UpdateCard, UpdateMenuRow, UpdatePrompt } = await import("./UpdateViews");
const { resetUpdater, useUpdaterStore, RELAUNCH_FAILED_TEXT } = await import("./store");

function fakeUpdate(events: DownloadEvent[], outcome: () => Promise<void> = async () => {}) {
  return {
    version: "0.1.59",
    body: "Yenilikler <b>kalın değil</b>",
    downloadAndInstall: vi.fn(async (on?: (e: DownloadEvent) => void) => {
      for (const e of events) on?.(e);
      await outcome();
    }),
  };
}

const store = () => useUpdaterStore.getState();

beforeEach(() => {
  resetUpdater();
  host.check.mockReset().mockResolvedValue(null);
  host.relaunchApp.mockReset().mockResolvedValue(null);
  host.restart.mockReset().mockResolvedValue(undefined);
  host.location = "/opt/velorin/velorin-zelt";
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("update checks", () => {
  it("run 8 s after start, every 30 minutes, and on a focus 10 minutes after the last began", async () => {
    vi.useFakeTimers({ now: Date.UTC(2026, 0, 5, 9) });
    const view = render(<UpdateChecker />);
    await act(async () => void (await vi.advanceTimersByTimeAsync(7_999)));
    expect(host.check).not.toHaveBeenCalled();
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    expect(host.check).toHaveBeenCalledTimes(1);
    expect(store()).toMatchObject({ current: "0.1.58", status: "none" });

    // A focus soon after a check does nothing; past ten minutes it checks.
    await act(async () => void window.dispatchEvent(new Event("focus")));
    expect(host.check).toHaveBeenCalledTimes(1);
    await act(async () => void (await vi.advanceTimersByTimeAsync(600_001)));
    await act(async () => void window.dispatchEvent(new Event("focus")));
    expect(host.check).toHaveBeenCalledTimes(2);

    await act(async () => void (await vi.advanceTimersByTimeAsync(1_800_000 - 608_001)));
    expect(host.check).toHaveBeenCalledTimes(3);

    view.unmount();
    await act(async () => void (await vi.advanceTimersByTimeAsync(3_600_000)));
    await act(async () => void window.dispatchEvent(new Event("focus")));
    expect(host.check).toHaveBeenCalledTimes(3);
  });

  it("a focus in the first seconds checks at once", async () => {
    vi.useFakeTimers({ now: Date.UTC(2026, 0, 5, 9) });
    render(<UpdateChecker />);
    await act(async () => void window.dispatchEvent(new Event("focus")));
    expect(host.check).toHaveBeenCalledTimes(1);
  });

  it.each([
    [true, "error", "Denetlenemedi"],
    [false, "idle", "Güncellemeleri denetle"],
  ])("a failing check (manual %s) ends as %s, the menu row reads %s", async (manual, status, word) => {
    host.check.mockRejectedValue("Could not fetch a valid release JSON from the remote");
    render(<UpdateMenuRow />);
    await act(() => store().check(manual));
    expect(store()).toMatchObject({ status, error: "Could not fetch a valid release JSON from the remote" });
    expect(screen.getByRole("menuitem").textContent).toContain(word);
  });

  it("no check starts while checking, downloading or ready", async () => {
    for (const status of ["checking", "downloading", "ready"] as const) {
      useUpdaterStore.setState({ status });
      await store().check(true);
    }
    expect(host.check).not.toHaveBeenCalled();
  });

  it("an app under /Volumes/ warns with no update pending; the prompt shows the move text instead of a button", async () => {
    host.location = "/Volumes/velorin/velorin.app/Contents/MacOS/velorin";
    render(<UpdateChecker />);
    render(<UpdateCard />);
    await screen.findByText("Uygulamalar klasörüne taşıyın");
    host.check.mockResolvedValue(fakeUpdate([]));
    await act(() => store().check(true));
    render(<UpdatePrompt />);
    expect(screen.getByText(/güncellemek için Uygulamalar klasörüne taşıyıp oradan aç/)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Yükle ve yeniden başlat" })).toBeNull();
  });
});

describe("installation", () => {
  async function available(update: ReturnType<typeof fakeUpdate>) {
    host.check.mockResolvedValue(update);
    await act(() => store().check(true));
  }

  it("counts progress only with a known total, then relaunches through the host", async () => {
    const seen: number[] = [];
    const unsub = useUpdaterStore.subscribe((s) => seen.push(s.progress));
    await available(
      fakeUpdate([{ event: "Started", data: { contentLength: 200 } }, { event: "Progress", data: { chunkLength: 50 } }, { event: "Progress", data: { chunkLength: 250 } }, { event: "Finished" }]),
    );
    await act(() => store().install());
    unsub();
    expect(seen).toContain(0.25);
    expect(store()).toMatchObject({ status: "ready", progress: 1 });
    expect(host.relaunchApp).toHaveBeenCalledTimes(1);
    expect(host.restart).not.toHaveBeenCalled();

    resetUpdater();
    await available(fakeUpdate([{ event: "Started", data: {} }, { event: "Progress", data: { chunkLength: 50 } }]));
    await act(() => store().install());
    expect(store().progress).toBe(0);
  });

  it.each([
    ["relaunch fails, restart works", true, false, "ready", ""],
    ["both fail", true, true, "error", RELAUNCH_FAILED_TEXT],
  ])("%s", async (_name, relaunchFails, restartFails, status, error) => {
    if (relaunchFails) host.relaunchApp.mockRejectedValue("no");
    if (restartFails) host.restart.mockRejectedValue("no");
    await available(fakeUpdate([]));
    await act(() => store().install());
    expect(host.restart).toHaveBeenCalledTimes(1);
    expect(store()).toMatchObject({ status, error });
  });

  it("a failing download shows its reason and offers the install again; notes stay text", async () => {
    await available(fakeUpdate([], async () => Promise.reject("imza doğrulanamadı")));
    render(<UpdateCard />);
    expect(screen.getByText("Yenilikler <b>kalın değil</b>")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Yükle ve yeniden başlat" }));
    await screen.findByText("Güncelleme kurulamadı");
    expect(screen.getByText("imza doğrulanamadı")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Tekrar dene" })).toBeTruthy();
  });
});
