// Values of the in-memory database: timestamps, sentinel resolution, field
// paths and the ordering the real database uses for queries.
import { isSentinel, type CloudTimestamp, type DocData } from "../types";

export class MemoryTimestamp implements CloudTimestamp {
  constructor(readonly millis: number) {}
  toMillis(): number {
    return this.millis;
  }
  toDate(): Date {
    return new Date(this.millis);
  }
}

export function clone<T>(v: T): T {
  if (v instanceof MemoryTimestamp || v instanceof Uint8Array) return v;
  if (Array.isArray(v)) return v.map(clone) as T;
  if (v instanceof Date) return new MemoryTimestamp(v.getTime()) as T;
  if (v && typeof v === "object") {
    const out: Record<string, unknown> = {};
    for (const [k, x] of Object.entries(v)) out[k] = clone(x);
    return out as T;
  }
  return v;
}

function isPlainObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v) && !(v instanceof MemoryTimestamp) && !isSentinel(v);
}

// Applies one written value onto the old one (sentinels resolved).
function resolve(old: unknown, value: unknown, now: number): unknown {
  if (isSentinel(value)) {
    if (value.__sentinel === "serverTimestamp") return new MemoryTimestamp(now);
    if (value.__sentinel === "increment") return (typeof old === "number" ? old : 0) + value.by;
    return undefined;
  }
  if (isPlainObject(value)) {
    const out: Record<string, unknown> = {};
    for (const [k, x] of Object.entries(value)) {
      const r = resolve(undefined, x, now);
      if (r !== undefined) out[k] = r;
    }
    return out;
  }
  return clone(value);
}

function rejectUndefined(data: unknown, where: string): void {
  if (data === undefined) throw new Error(`Unsupported field value: undefined (${where})`);
  if (isPlainObject(data)) for (const [k, v] of Object.entries(data)) rejectUndefined(v, `${where}.${k}`);
}

// set without merge: the whole document replaced.
export function applySet(data: DocData, now: number): DocData {
  rejectUndefined(data, "data");
  return resolve(undefined, data, now) as DocData;
}

// set with merge: nested maps merged, other values replaced.
export function applyMerge(old: DocData, data: DocData, now: number): DocData {
  rejectUndefined(data, "data");
  const out: DocData = clone(old);
  for (const [k, v] of Object.entries(data)) {
    if (isPlainObject(v) && isPlainObject(out[k])) out[k] = applyMerge(out[k] as DocData, v, now);
    else {
      const r = resolve(out[k], v, now);
      if (r === undefined) delete out[k];
      else out[k] = r;
    }
  }
  return out;
}

// update: keys are field paths ("a.b"); each replaces that field.
export function applyUpdate(old: DocData, data: DocData, now: number): DocData {
  rejectUndefined(data, "data");
  const out: DocData = clone(old);
  for (const [path, v] of Object.entries(data)) {
    const parts = path.split(".");
    let node: Record<string, unknown> = out;
    for (const p of parts.slice(0, -1)) {
      if (!isPlainObject(node[p])) node[p] = {};
      node = node[p] as Record<string, unknown>;
    }
    const last = parts[parts.length - 1];
    const r = resolve(node[last], v, now);
    if (r === undefined) delete node[last];
    else node[last] = r;
  }
  return out;
}

export function fieldValue(data: DocData, path: string): unknown {
  let node: unknown = data;
  for (const p of path.split(".")) {
    if (!isPlainObject(node)) return undefined;
    node = node[p];
  }
  return node;
}

// Type order of the real database: null < booleans < numbers < timestamps <
// strings < other values.
function rank(v: unknown): number {
  if (v === null) return 0;
  if (typeof v === "boolean") return 1;
  if (typeof v === "number") return 2;
  if (v instanceof MemoryTimestamp) return 3;
  if (typeof v === "string") return 4;
  return 5;
}

export function compareValues(a: unknown, b: unknown): number {
  const ra = rank(a);
  const rb = rank(b);
  if (ra !== rb) return ra - rb;
  if (a instanceof MemoryTimestamp && b instanceof MemoryTimestamp) return a.millis - b.millis;
  if (typeof a === "number" && typeof b === "number") return a - b;
  if (typeof a === "boolean" && typeof b === "boolean") return Number(a) - Number(b);
  if (typeof a === "string" && typeof b === "string") return a < b ? -1 : a > b ? 1 : 0;
  return 0;
}

export function equalValues(a: unknown, b: unknown): boolean {
  return JSON.stringify(clone(a)) === JSON.stringify(clone(b)) && compareValues(a, b) === 0;
}
