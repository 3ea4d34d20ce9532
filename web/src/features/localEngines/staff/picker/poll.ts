// A widget's view of an engine's state: fetched at mount, again every few
// seconds until it is settled (installed and signed in), then only on a
// window focus (at most every five minutes) and after every answer.
import { useCallback, useEffect, useRef, useState } from "react";

import { useChatStore } from "../../../chat/chatStore";

export interface PollOptions {
  enabled?: boolean;
  pendingMs?: number;
  minIntervalMs?: number;
}

export function useEngineStatusPoll<T>(
  fetcher: () => Promise<T>,
  settled: (value: T) => boolean,
  { enabled = true, pendingMs = 8_000, minIntervalMs = 300_000 }: PollOptions = {},
): { value: T | null; refresh: (force?: boolean) => void } {
  const [value, setValue] = useState<T | null>(null);
  const own = useRef({ inFlight: false, lastStart: Number.NEGATIVE_INFINITY, mounted: true, fetcher });
  own.current.fetcher = fetcher;

  const refresh = useCallback(
    (force = false) => {
      const r = own.current;
      if (r.inFlight) return;
      if (!force && Date.now() - r.lastStart < minIntervalMs) return;
      r.inFlight = true;
      r.lastStart = Date.now();
      r.fetcher().then(
        (v) => r.mounted && setValue(v),
        () => r.mounted && setValue(null),
      ).finally(() => {
        r.inFlight = false;
      });
    },
    [minIntervalMs],
  );

  useEffect(() => {
    const r = own.current;
    r.mounted = true;
    return () => {
      r.mounted = false;
    };
  }, []);

  useEffect(() => {
    if (enabled) refresh(true);
  }, [enabled, refresh]);

  const isSettled = value !== null && settled(value);
  useEffect(() => {
    if (!enabled || isSettled) return;
    const timer = setInterval(() => refresh(true), pendingMs);
    return () => clearInterval(timer);
  }, [enabled, isSettled, pendingMs, refresh]);

  useEffect(() => {
    if (!enabled || !isSettled) return;
    const onFocus = () => refresh(false);
    window.addEventListener("focus", onFocus);
    const stop = useChatStore.subscribe((s, before) => {
      if (before.isStreaming && !s.isStreaming) refresh(true);
    });
    return () => {
      window.removeEventListener("focus", onFocus);
      stop();
    };
  }, [enabled, isSettled, refresh]);

  return { value, refresh };
}
