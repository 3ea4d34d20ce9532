// The download toasts: at most three, newest last, each gone after 8 s.
import { create } from "zustand";

export interface DownloadToast {
  id: number;
  name: string;
  path: string | null;
  ok: boolean;
}

export const MAX_TOASTS = 3;
export const TOAST_MS = 8000;

interface DownloadToastState {
  toasts: DownloadToast[];
  push(t: { name: string; path: string | null; ok: boolean }): void;
  remove(id: number): void;
  reset(): void;
}

let nextId = 1;
const timers = new Map<number, ReturnType<typeof setTimeout>>();

export const useDownloadToastStore = create<DownloadToastState>((set, get) => ({
  toasts: [],
  push({ name, path, ok }) {
    const id = nextId++;
    const kept = get().toasts.slice(-(MAX_TOASTS - 1));
    for (const dropped of get().toasts) if (!kept.includes(dropped)) clear(dropped.id);
    set({ toasts: [...kept, { id, name, path, ok }] });
    timers.set(
      id,
      setTimeout(() => get().remove(id), TOAST_MS),
    );
  },
  remove(id) {
    clear(id);
    set({ toasts: get().toasts.filter((t) => t.id !== id) });
  },
  reset() {
    for (const id of timers.keys()) clear(id);
    set({ toasts: [] });
  },
}));

function clear(id: number): void {
  const t = timers.get(id);
  if (t !== undefined) clearTimeout(t);
  timers.delete(id);
}
