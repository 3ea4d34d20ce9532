// The behaviour every cloud implementation must have, run against the
// in-memory cloud (memory.test.ts) and against the Firebase SDK on the real
// emulators (firebase.emulator.test.ts), so the fake cannot drift from the
// real services. Test-only.
import { describe, expect, it } from "vitest";

import { deleteField, increment, serverTimestamp, type Cloud, type CloudTimestamp, type CloudUser, type DocSnapshot, type QuerySnapshot } from "./types";

export interface ContractBed {
  cloud: Cloud;
  // Creates an account that can sign in; answers its uid.
  createAccount(email: string, password: string): Promise<string>;
}

let seq = 0;
const unique = (what: string) => `${what}-${Date.now().toString(36)}-${++seq}`;

function nextValue<T>(subscribe: (cb: (v: T) => void) => () => void, accept: (v: T) => boolean = () => true): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("no matching value within 10 s")), 10_000);
    let unsub: (() => void) | null = null;
    let done = false;
    unsub = subscribe((v) => {
      if (done || !accept(v)) return;
      done = true;
      clearTimeout(timer);
      queueMicrotask(() => unsub?.());
      resolve(v);
    });
  });
}

// `storage: false` for a bed without a storage service (cloud storage has
// no offline emulator): its storage cases are skipped, not failed.
export function describeCloudContract(name: string, bed: () => ContractBed, options: { storage?: boolean } = {}): void {
  const withStorage = options.storage === false ? it.skip : it;
  describe(`cloud contract: ${name}`, () => {
    it("signs in with e-mail and password, refuses a wrong password, and reports both states to listeners", async () => {
      const { cloud, createAccount } = bed();
      const email = `${unique("member")}@example.com`;
      const uid = await createAccount(email, "dogru-sifre-1");

      const wrong = await cloud.auth.signIn(email, "yanlis-sifre").then(() => null, (e) => e);
      expect(["auth/invalid-credential", "auth/wrong-password"]).toContain(wrong?.code);

      const user = await cloud.auth.signIn(email, "dogru-sifre-1");
      expect(user.uid).toBe(uid);
      expect(user.email).toBe(email);
      expect(typeof (await user.getIdToken())).toBe("string");
      expect((await nextValue<CloudUser | null>((cb) => cloud.auth.onAuthChange(cb)))?.uid).toBe(uid);

      const signedOut = nextValue<CloudUser | null>((cb) => cloud.auth.onAuthChange(cb), (u) => u === null);
      await cloud.auth.signOut();
      expect(await signedOut).toBeNull();
      expect(cloud.auth.currentUser()).toBeNull();
    });

    it("reads, writes, merges and updates documents with server values", async () => {
      const { docs } = bed().cloud;
      const path = `contract/${unique("doc")}`;
      expect((await docs.get(path)).exists).toBe(false);
      expect(((await docs.update(path, { a: 1 }).catch((e) => e)) as { code: string }).code).toBe("not-found");

      const before = Date.now();
      await docs.set(path, { name: "ilk", nested: { x: 1, y: 2 }, count: 1, gone: "x", at: serverTimestamp() });
      await docs.set(path, { nested: { y: 3 } }, { merge: true });
      await docs.update(path, { count: increment(2), gone: deleteField(), "nested.z": 4 });
      const s = await docs.get(path);
      expect(s.exists).toBe(true);
      expect(s.id).toBe(path.split("/")[1]);
      const { at, ...rest } = s.data!;
      expect(rest).toEqual({ name: "ilk", nested: { x: 1, y: 3, z: 4 }, count: 3 });
      const ms = (at as CloudTimestamp).toMillis();
      expect(Math.abs(ms - before)).toBeLessThan(60_000);

      const added = await docs.add("contract", { k: "v" });
      expect((await docs.get(`contract/${added}`)).data).toEqual({ k: "v" });
      await docs.delete(path);
      expect((await docs.get(path)).exists).toBe(false);
    });

    it("queries with filters, descending order and a limit, leaving out documents without the ordered field", async () => {
      const { docs } = bed().cloud;
      const col = `contract/${unique("q")}/items`;
      await docs.set(`${col}/a`, { n: 1, kind: "x" });
      await docs.set(`${col}/b`, { n: 3, kind: "x" });
      await docs.set(`${col}/c`, { n: 2, kind: "y" });
      await docs.set(`${col}/d`, { kind: "x" });
      const ids = (r: QuerySnapshot) => r.docs.map((d) => d.id);
      expect(ids(await docs.query({ collection: col, orderBy: [["n", "desc"]] }))).toEqual(["b", "c", "a"]);
      expect(ids(await docs.query({ collection: col, where: [["kind", "==", "x"]], orderBy: [["n", "desc"]], limit: 1 }))).toEqual(["b"]);
      expect(ids(await docs.query({ collection: col, where: [["kind", "==", "x"]] })).sort()).toEqual(["a", "b", "d"]);
    });

    it("delivers listener snapshots asynchronously, follows writes and stops after unsubscribing", async () => {
      const { docs } = bed().cloud;
      const col = `contract/${unique("live")}/items`;
      const seen: QuerySnapshot[] = [];
      let sync = true;
      let wake: () => void = () => {};
      const unsub = docs.onQuery({ collection: col, orderBy: [["n", "desc"]], limit: 2 }, (s) => {
        seen.push(s);
        wake();
      });
      const syncCount = seen.length;
      sync = false;
      expect(sync || syncCount).toBe(0);
      const waitFor = async (pred: () => boolean) => {
        const end = Date.now() + 10_000;
        while (!pred()) {
          if (Date.now() > end) throw new Error("listener did not deliver");
          await new Promise<void>((r) => {
            wake = r;
            setTimeout(r, 50);
          });
        }
      };
      await waitFor(() => seen.some((s) => s.docs.length === 0 && !s.fromCache));
      await docs.set(`${col}/a`, { n: 1 });
      await docs.set(`${col}/b`, { n: 5 });
      await docs.set(`${col}/c`, { n: 3 });
      await waitFor(() => {
        const last = seen[seen.length - 1];
        return last.docs.map((d) => d.id).join() === "b,c";
      });
      unsub();
      const count = seen.length;
      await docs.set(`${col}/d`, { n: 9 });
      await new Promise((r) => setTimeout(r, 300));
      expect(seen.length).toBe(count);

      const one = await nextValue<DocSnapshot>((cb) => docs.onDoc(`${col}/missing`, cb), (s) => !s.fromCache);
      expect(one.exists).toBe(false);
    });

    it("commits a batch whole or not at all, and runs a read-modify-write transaction", async () => {
      const { docs } = bed().cloud;
      const col = `contract/${unique("tx")}/items`;
      await docs.batch().set(`${col}/a`, { read: false }).set(`${col}/b`, { read: false }).commit();
      await docs.batch().update(`${col}/a`, { read: true }).update(`${col}/b`, { read: true }).commit();
      expect((await docs.get(`${col}/b`)).data).toEqual({ read: true });

      const failed = await docs.batch().set(`${col}/c`, { v: 1 }).update(`${col}/nope`, { v: 2 }).commit().then(() => null, (e) => e);
      expect(failed?.code).toBe("not-found");
      expect((await docs.get(`${col}/c`)).exists).toBe(false);

      await docs.set(`${col}/counter`, { n: 1 });
      const result = await docs.runTransaction(async (tx) => {
        const s = await tx.get(`${col}/counter`);
        const n = (s.data!.n as number) + 1;
        tx.update(`${col}/counter`, { n });
        return n;
      });
      expect(result).toBe(2);
      expect((await docs.get(`${col}/counter`)).data).toEqual({ n: 2 });
    });

    withStorage("reads stored bytes within a size limit and refuses larger or missing objects", async () => {
      const { storage } = bed().cloud;
      const path = `contract/${unique("file")}.pdf`;
      await storage.upload(path, new Uint8Array([1, 2, 3, 4]), "application/pdf");
      expect([...(await storage.getBytes(path, 4))]).toEqual([1, 2, 3, 4]);
      expect(((await storage.getBytes(path, 3).catch((e) => e)) as { code: string }).code).toBe("storage/too-large");
      expect(((await storage.getBytes(`${path}.yok`, 10).catch((e) => e)) as { code: string }).code).toBe("storage/object-not-found");
      await storage.remove(path);
    });
  });
}
