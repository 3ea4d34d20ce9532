// The in-memory database: documents by path, listeners that deliver
// asynchronously (never from inside the call that subscribed or wrote),
// `fromCache` metadata, transactions, batched writes and injected faults.
import {
  CloudError,
  type CloudDocs,
  type DocData,
  type DocSnapshot,
  type QuerySnapshot,
  type QuerySpec,
  type Transaction,
  type Unsubscribe,
  type WriteBatch,
} from "../types";
import { applyMerge, applySet, applyUpdate, clone, compareValues, equalValues, fieldValue } from "./values";

export interface Faults {
  // Delay of every operation and delivery, in milliseconds (0: next microtask).
  latencyMs: number;
  // One-shot failures by operation name ("get", "set", "update", "add",
  // "delete", "query", "commit", "transaction", "listen").
  failNext: Map<string, string>;
}

type Write = { kind: "set"; path: string; data: DocData; merge: boolean } | { kind: "update"; path: string; data: DocData } | { kind: "delete"; path: string };

interface Listener {
  collection: string | null; // query listeners
  path: string | null; // document listeners
  spec?: QuerySpec;
  last: string | null;
  deliver(fromCache: boolean): void;
  deliverRaw?: (snap: DocSnapshot) => void;
  fail(e: CloudError): void;
}

let autoId = 0;
function newId(): string {
  autoId += 1;
  return `m${Date.now().toString(36)}${autoId.toString(36).padStart(6, "0")}`;
}

function checkDocPath(path: string): void {
  const parts = path.split("/");
  if (parts.length % 2 !== 0 || parts.some((p) => p === "")) throw new CloudError("invalid-argument", `not a document path: ${path}`);
}

function parentOf(path: string): string {
  return path.slice(0, path.lastIndexOf("/"));
}

function matches(data: DocData, where: NonNullable<QuerySpec["where"]>): boolean {
  return where.every(([field, op, value]) => {
    const v = fieldValue(data, field);
    if (v === undefined) return false;
    switch (op) {
      case "==": return equalValues(v, value);
      case "!=": return !equalValues(v, value);
      case "<": return compareValues(v, value) < 0;
      case "<=": return compareValues(v, value) <= 0;
      case ">": return compareValues(v, value) > 0;
      case ">=": return compareValues(v, value) >= 0;
      case "array-contains": return Array.isArray(v) && v.some((x) => equalValues(x, value));
      case "in": return Array.isArray(value) && value.some((x) => equalValues(v, x));
    }
  });
}

export class MemoryDocs implements CloudDocs {
  private store = new Map<string, DocData>();
  // Writes per path, so a transaction sees that a document it read changed
  // before it committed.
  private writeCount = new Map<string, number>();
  private listeners = new Set<Listener>();
  readonly faults: Faults = { latencyMs: 0, failNext: new Map() };

  // ---- test hooks ----

  // Delivers a snapshot of `path` marked as coming from the local cache, as
  // the real SDK does before the server answers (`exists` as given).
  pushCacheSnapshot(path: string, exists: boolean): void {
    for (const l of this.listeners) {
      if (l.path !== path) continue;
      this.later(() => l.deliverRaw?.({ id: path.split("/").pop()!, path, exists, data: exists ? clone(this.store.get(path) ?? {}) : null, fromCache: true }));
    }
  }

  // Fails every listener under `prefix` with `code` (e.g. "permission-denied").
  failListeners(prefix: string, code: string): void {
    for (const l of [...this.listeners]) {
      const at = l.path ?? l.collection ?? "";
      if (at.startsWith(prefix)) {
        this.listeners.delete(l);
        this.later(() => l.fail(new CloudError(code)));
      }
    }
  }

  // ---- reads and writes ----

  async get(path: string): Promise<DocSnapshot> {
    await this.step("get");
    checkDocPath(path);
    return this.snapshot(path, false);
  }

  async set(path: string, data: DocData, options?: { merge?: boolean }): Promise<void> {
    await this.step("set");
    this.commitWrites([{ kind: "set", path, data, merge: options?.merge === true }]);
  }

  async update(path: string, data: DocData): Promise<void> {
    await this.step("update");
    this.commitWrites([{ kind: "update", path, data }]);
  }

  async add(collection: string, data: DocData): Promise<string> {
    await this.step("add");
    const id = newId();
    this.commitWrites([{ kind: "set", path: `${collection}/${id}`, data, merge: false }]);
    return id;
  }

  async delete(path: string): Promise<void> {
    await this.step("delete");
    this.commitWrites([{ kind: "delete", path }]);
  }

  async query(spec: QuerySpec): Promise<QuerySnapshot> {
    await this.step("query");
    return { docs: this.run(spec), fromCache: false };
  }

  onDoc(path: string, next: (snap: DocSnapshot) => void, error?: (e: CloudError) => void): Unsubscribe {
    checkDocPath(path);
    const l: Listener = {
      collection: null,
      path,
      last: null,
      deliver: (fromCache) => {
        const snap = this.snapshot(path, fromCache);
        const sig = JSON.stringify([snap.exists, snap.data]);
        if (sig === l.last) return;
        l.last = sig;
        next(snap);
      },
      fail: (e) => error?.(e),
    };
    l.deliverRaw = (s) => next(s);
    return this.subscribe(l);
  }

  onQuery(spec: QuerySpec, next: (snap: QuerySnapshot) => void, error?: (e: CloudError) => void): Unsubscribe {
    const l: Listener = {
      collection: spec.collection,
      path: null,
      spec,
      last: null,
      deliver: (fromCache) => {
        const docs = this.run(spec);
        const sig = JSON.stringify(docs.map((d) => [d.id, d.data]));
        if (sig === l.last) return;
        l.last = sig;
        next({ docs, fromCache });
      },
      fail: (e) => error?.(e),
    };
    return this.subscribe(l);
  }

  batch(): WriteBatch {
    const writes: Write[] = [];
    let done = false;
    const b: WriteBatch = {
      set: (path, data, options) => (writes.push({ kind: "set", path, data, merge: options?.merge === true }), b),
      update: (path, data) => (writes.push({ kind: "update", path, data }), b),
      delete: (path) => (writes.push({ kind: "delete", path }), b),
      commit: async () => {
        if (done) throw new CloudError("failed-precondition", "batch already committed");
        done = true;
        await this.step("commit");
        this.commitWrites(writes);
      },
    };
    return b;
  }

  // Like the service: a transaction whose documents changed between its
  // reads and its commit runs again on the new data, at most five times.
  async runTransaction<T>(work: (tx: Transaction) => Promise<T>): Promise<T> {
    await this.step("transaction");
    for (let attempt = 0; attempt < 5; attempt++) {
      const writes: Write[] = [];
      const read = new Map<string, number>();
      const tx: Transaction = {
        get: async (path) => {
          if (writes.length > 0) throw new CloudError("invalid-argument", "transaction reads must come before its writes");
          checkDocPath(path);
          read.set(path, this.writeCount.get(path) ?? 0);
          const snap = this.snapshot(path, false);
          await Promise.resolve();
          return snap;
        },
        set: (path, data, options) => (writes.push({ kind: "set", path, data, merge: options?.merge === true }), tx),
        update: (path, data) => (writes.push({ kind: "update", path, data }), tx),
        delete: (path) => (writes.push({ kind: "delete", path }), tx),
      };
      const result = await work(tx);
      if ([...read].some(([path, n]) => (this.writeCount.get(path) ?? 0) !== n)) continue;
      this.commitWrites(writes);
      return result;
    }
    throw new CloudError("aborted", "transaction kept meeting concurrent writes");
  }

  // ---- internals ----

  private later(fn: () => void): void {
    if (this.faults.latencyMs > 0) setTimeout(fn, this.faults.latencyMs);
    else queueMicrotask(fn);
  }

  private async step(op: string): Promise<void> {
    if (this.faults.latencyMs > 0) await new Promise((r) => setTimeout(r, this.faults.latencyMs));
    else await Promise.resolve();
    const code = this.faults.failNext.get(op);
    if (code) {
      this.faults.failNext.delete(op);
      throw new CloudError(code);
    }
  }

  private subscribe(l: Listener): Unsubscribe {
    const code = this.faults.failNext.get("listen");
    if (code) {
      this.faults.failNext.delete("listen");
      this.later(() => l.fail(new CloudError(code)));
      return () => {};
    }
    this.listeners.add(l);
    this.later(() => this.listeners.has(l) && l.deliver(false));
    return () => {
      this.listeners.delete(l);
    };
  }

  private snapshot(path: string, fromCache: boolean): DocSnapshot {
    const data = this.store.get(path);
    return { id: path.split("/").pop()!, path, exists: data !== undefined, data: data ? clone(data) : null, fromCache };
  }

  private run(spec: QuerySpec): DocSnapshot[] {
    let docs: DocSnapshot[] = [];
    for (const [path, data] of this.store) {
      if (parentOf(path) !== spec.collection) continue;
      if (spec.where && !matches(data, spec.where)) continue;
      docs.push(this.snapshot(path, false));
    }
    const order = spec.orderBy ?? [];
    // The real database leaves out documents without an ordered field.
    docs = docs.filter((d) => order.every(([f]) => fieldValue(d.data!, f) !== undefined));
    docs.sort((a, b) => {
      for (const [f, dir] of order) {
        const c = compareValues(fieldValue(a.data!, f), fieldValue(b.data!, f));
        if (c !== 0) return dir === "desc" ? -c : c;
      }
      return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
    });
    return spec.limit !== undefined ? docs.slice(0, spec.limit) : docs;
  }

  // All writes apply together or none does.
  private commitWrites(writes: Write[]): void {
    const now = Date.now();
    const next = new Map(this.store);
    for (const w of writes) {
      checkDocPath(w.path);
      const old = next.get(w.path);
      if (w.kind === "delete") next.delete(w.path);
      else if (w.kind === "update") {
        if (!old) throw new CloudError("not-found", `No document to update: ${w.path}`);
        next.set(w.path, applyUpdate(old, w.data, now));
      } else next.set(w.path, w.merge && old ? applyMerge(old, w.data, now) : applySet(w.data, now));
    }
    this.store = next;
    for (const w of writes) this.writeCount.set(w.path, (this.writeCount.get(w.path) ?? 0) + 1);
    for (const l of this.listeners) this.later(() => this.listeners.has(l) && l.deliver(false));
  }
}
