// The update flow: ask the host's updater for a newer release, download and
// install it with progress, then relaunch. The state is the device's, not
// the account's, so it survives a change of account.
import { create } from "zustand";

import { invokeCommand } from "../../host/commands";
import { relaunch } from "../../host/process";
import { check as checkForUpdate, type DownloadEvent, type Update } from "../../host/updater";

export type UpdateStatus = "idle" | "checking" | "none" | "available" | "downloading" | "ready" | "error";

export const FIRST_CHECK_MS = 8_000;
export const CHECK_EVERY_MS = 1_800_000;
export const FOCUS_CHECK_AFTER_MS = 600_000;
export const RELAUNCH_FAILED_TEXT = "Güncelleme kuruldu; uygulamayı kapatıp açın.";

export interface UpdaterState {
  current: string;
  misplaced: boolean;
  status: UpdateStatus;
  progress: number;
  update: Update | null;
  version: string;
  notes: string;
  error: string;
  check: (manual?: boolean) => Promise<void>;
  install: () => Promise<void>;
}

// When the last check began (0 at launch, so an early window focus checks).
let lastCheckStart = 0;

export function lastCheckStartedAt(): number {
  return lastCheckStart;
}

const text = (e: unknown) => (e instanceof Error ? e.message : typeof e === "string" ? e : String(e));

// An app started from a disk image or a translocated copy cannot replace
// itself.
export function isMisplaced(path: string): boolean {
  return path.startsWith("/Volumes/") || path.includes("AppTranslocation");
}

export const percent = (progress: number) => Math.round(progress * 100);

const initial = {
  current: "",
  misplaced: false,
  status: "idle" as UpdateStatus,
  progress: 0,
  update: null as Update | null,
  version: "",
  notes: "",
  error: "",
};

export const useUpdaterStore = create<UpdaterState>((set, get) => ({
  ...initial,
  check: async (manual = false) => {
    const status = get().status;
    if (status === "checking" || status === "downloading" || status === "ready") return;
    lastCheckStart = Date.now();
    set({ status: "checking", error: "" });
    try {
      const update = await checkForUpdate();
      if (update) set({ status: "available", update, version: update.version, notes: update.body ?? "" });
      else set({ status: "none", update: null });
    } catch (e) {
      set({ status: manual ? "error" : "idle", error: text(e) });
    }
  },
  install: async () => {
    const { update, status } = get();
    // One installation at a time: a second press while one runs is dropped.
    if (!update || status === "downloading" || status === "ready") return;
    set({ status: "downloading", progress: 0, error: "" });
    let total = 0;
    let received = 0;
    const onEvent = (e: DownloadEvent) => {
      if (e.event === "Started") total = e.data.contentLength ?? 0;
      else if (e.event === "Progress") {
        received += e.data.chunkLength;
        if (total > 0) set({ progress: Math.min(1, received / total) });
      }
    };
    try {
      await update.downloadAndInstall(onEvent);
    } catch (e) {
      set({ status: "error", error: text(e) });
      return;
    }
    set({ status: "ready" });
    try {
      await invokeCommand("relaunch_app", {});
      return;
    } catch {
      // The process plugin's restart is the second way back.
    }
    try {
      await relaunch();
    } catch {
      set({ status: "error", error: RELAUNCH_FAILED_TEXT });
    }
  },
}));

// Tests start each case from launch.
export function resetUpdater(): void {
  lastCheckStart = 0;
  useUpdaterStore.setState(initial);
}
