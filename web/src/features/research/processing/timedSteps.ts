// Step states of a running job computed from the time since it began: the
// active step is floor(elapsed / interval), capped at the last; earlier
// steps are done, later ones pending; all done once the job completed.
import { useEffect, useState } from "react";

import type { Step } from "./WorkingSteps";

export function timedSteps(defs: ReadonlyArray<{ id: string; title: string }>, startedAt: number | null, now: number, intervalMs: number, complete: boolean): Step[] {
  if (complete) return defs.map((d) => ({ ...d, status: "done" }));
  const elapsed = Math.max(0, now - (startedAt ?? now));
  const active = Math.min(Math.floor(elapsed / intervalMs), defs.length - 1);
  return defs.map((d, i) => ({ ...d, status: i < active ? "done" : i === active ? "active" : "pending" }));
}

// The current time, refreshed every `everyMs` while `running`.
export function useNow(running: boolean, everyMs = 1000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    setNow(Date.now());
    const t = setInterval(() => setNow(Date.now()), everyMs);
    return () => clearInterval(t);
  }, [running, everyMs]);
  return now;
}

// Whole seconds as "MM:SS".
export function clockText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${String(Math.floor(s / 60)).padStart(2, "0")}:${String(s % 60).padStart(2, "0")}`;
}
