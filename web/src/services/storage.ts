// The page's one door to localStorage: JSON reads that fall back to a
// default, writes that report failure instead of throwing, prefix listing and
// removal, and the per-account scope "velorin-zelt:u:{uid}:".
//
// The full-storage rule lives here once: a write that throws (quota) may
// free space through the caller's purge and is tried once more; if it still
// fails, the failure is logged with the key and a rate-limited "Kaydedilemedi"
// toast tells the user. Nothing already stored is touched by a failed write.
import { useToastStore } from "../ui/toasts";

export const SCOPE_ROOT = "velorin-zelt:u:";
export const FULL_TOAST_INTERVAL_MS = 30_000;

function store(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    return null;
  }
}

export function readText(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

// The stored JSON value, or `fallback` when missing or unreadable. `accept`
// narrows what counts as readable (a list where a list is expected).
export function readJson<T>(key: string, fallback: T, accept?: (v: unknown) => boolean): T {
  const text = readText(key);
  if (text === null) return fallback;
  try {
    const value: unknown = JSON.parse(text);
    if (accept && !accept(value)) return fallback;
    return value as T;
  } catch {
    return fallback;
  }
}

export interface WriteOptions {
  // Frees space after a failed write; answers how many entries it removed.
  purge?: () => number;
  // Set false for device preferences, whose failure is silent (the value
  // is kept for this run only).
  notify?: boolean;
}

let lastFullToast = -Infinity;

export function writeText(key: string, text: string, options: WriteOptions = {}): boolean {
  const s = store();
  if (!s) return false;
  try {
    s.setItem(key, text);
    return true;
  } catch (first) {
    let error: unknown = first;
    if (options.purge && options.purge() > 0) {
      try {
        s.setItem(key, text);
        return true;
      } catch (second) {
        error = second;
      }
    }
    if (options.notify === false) return false;
    console.error("Yerel sohbet kaydı yazılamadı:", key, error);
    notifyFull();
    return false;
  }
}

export function writeJson(key: string, value: unknown, options?: WriteOptions): boolean {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch (e) {
    console.error("Yerel sohbet kaydı yazılamadı:", key, e);
    return false;
  }
  return writeText(key, text, options);
}

function notifyFull(): void {
  const now = Date.now();
  if (now - lastFullToast < FULL_TOAST_INTERVAL_MS) return;
  lastFullToast = now;
  useToastStore.getState().addToast({ type: "error", title: "Kaydedilemedi", message: "Sohbet geçmişi kaydedilemedi: yerel depo dolu" });
}

// Tests only: the next full write shows the toast again.
export function resetFullToastClock(): void {
  lastFullToast = -Infinity;
}

export function removeKey(key: string): void {
  try {
    store()?.removeItem(key);
  } catch {
    // Nothing to do: the key stays.
  }
}

export function keysWithPrefix(prefix: string): string[] {
  const s = store();
  if (!s) return [];
  const out: string[] = [];
  try {
    for (let i = 0; i < s.length; i++) {
      const k = s.key(i);
      if (k !== null && k.startsWith(prefix)) out.push(k);
    }
  } catch {
    // A storage that cannot be listed has nothing to offer.
  }
  return out;
}

// Removes every key that starts with `prefix` and that `drop` accepts;
// answers the number removed.
export function removePrefix(prefix: string, drop: (key: string) => boolean = () => true): number {
  let n = 0;
  for (const k of keysWithPrefix(prefix)) {
    if (!drop(k)) continue;
    removeKey(k);
    n++;
  }
  return n;
}

// The key `name` in the scope of account `uid`; null without an account,
// so that every scoped read gives its default and every write is skipped.
export function scopedKey(uid: string | null | undefined, name: string): string | null {
  return uid ? `${SCOPE_ROOT}${uid}:${name}` : null;
}
