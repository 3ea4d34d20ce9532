// Times as the service and the account services store them: milliseconds,
// an ISO text, a Date, a database time stamp (toMillis) or a plain
// {seconds, nanoseconds} record. One reading for every list and card.

// Milliseconds since the epoch; null when the value is no readable time.
export function timeMillis(value: unknown): number | null {
  let ms: unknown = null;
  if (typeof value === "number") ms = value;
  else if (typeof value === "string") ms = value.trim() ? Date.parse(value) : null;
  else if (value instanceof Date) ms = value.getTime();
  else if (value && typeof value === "object") {
    const v = value as { toMillis?: unknown; seconds?: unknown; nanoseconds?: unknown };
    if (typeof v.toMillis === "function") ms = (v.toMillis as () => unknown).call(value);
    else if (typeof v.seconds === "number") ms = v.seconds * 1000 + Math.floor((typeof v.nanoseconds === "number" ? v.nanoseconds : 0) / 1e6);
  }
  // Beyond ±8.64e15 ms a Date cannot hold it.
  return typeof ms === "number" && Number.isFinite(ms) && Math.abs(ms) <= 8.64e15 ? ms : null;
}

// The time as an ISO text in UTC; "" when unreadable.
export function isoUtc(value: unknown): string {
  const ms = timeMillis(value);
  return ms === null ? "" : new Date(ms).toISOString();
}
