// @vitest-environment node
// The updater wrapper against an in-memory host: progress events of this
// update reach the callback in the shape the update flow reads; events of
// another update and events after the end do not.
import { describe, expect, it, vi } from "vitest";

type Handler = (e: { event: string; payload: unknown }) => void;
const listeners = new Set<Handler>();
const calls: { cmd: string; args: unknown }[] = [];

vi.mock("./bridge", () => ({
  listen: async (_name: string, h: Handler) => {
    listeners.add(h);
    return () => listeners.delete(h);
  },
  invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    if (cmd === "plugin:updater|check") return { rid: 7, currentVersion: "0.1.58", version: "0.1.59", date: "d", body: "notlar" };
    const emit = (payload: unknown) => listeners.forEach((h) => h({ event: "zelt-updater-progress", payload }));
    emit({ rid: 7, event: "Started", data: { contentLength: 10 } });
    emit({ rid: 8, event: "Progress", data: { chunkLength: 99 } });
    emit({ rid: 7, event: "Progress", data: { chunkLength: 4 } });
    emit({ rid: 7, event: "Progress", data: { chunkLength: 6 } });
    emit({ rid: 7, event: "Finished" });
    return null;
  },
}));

const { check } = await import("./updater");

describe("updater", () => {
  it("hands this update's progress to the callback, then stops listening", async () => {
    const update = await check();
    expect(update).toMatchObject({ version: "0.1.59", currentVersion: "0.1.58", body: "notlar" });
    const seen: unknown[] = [];
    await update!.downloadAndInstall((e) => seen.push(e));
    expect(seen).toEqual([
      { event: "Started", data: { contentLength: 10 } },
      { event: "Progress", data: { chunkLength: 4 } },
      { event: "Progress", data: { chunkLength: 6 } },
      { event: "Finished" },
    ]);
    expect(calls.at(-1)).toEqual({ cmd: "plugin:updater|download_and_install", args: { rid: 7 } });
    expect(listeners.size).toBe(0);
  });
});
