// The cloud interface on the Firebase SDK: the product's implementation.
// Loaded lazily by the boot (it is the largest part of the page's code).
import { getApp, getApps, initializeApp, type FirebaseApp, type FirebaseOptions } from "firebase/app";
import {
  browserLocalPersistence,
  browserSessionPersistence,
  connectAuthEmulator,
  getAuth,
  indexedDBLocalPersistence,
  initializeAuth,
  inMemoryPersistence,
  onAuthStateChanged,
  reload,
  sendEmailVerification,
  signInWithEmailAndPassword,
  signOut,
  type Auth,
  type User,
} from "firebase/auth";
import {
  collection,
  connectFirestoreEmulator,
  deleteDoc,
  deleteField,
  doc,
  getDoc,
  getDocs,
  increment,
  initializeFirestore,
  limit,
  onSnapshot,
  orderBy,
  query,
  runTransaction,
  serverTimestamp,
  setDoc,
  updateDoc,
  where,
  writeBatch,
  addDoc,
  type DocumentData,
  type DocumentSnapshot,
  type Firestore,
  type Query,
  type QueryConstraint,
} from "firebase/firestore";
import { connectStorageEmulator, deleteObject, getBytes, getDownloadURL, getStorage, ref, uploadBytes } from "firebase/storage";

import {
  CloudError,
  isSentinel,
  type Cloud,
  type CloudUser,
  type DocData,
  type DocSnapshot,
  type QuerySpec,
  type Transaction,
  type WriteBatch,
} from "./types";

export interface FirebaseCloudOptions {
  config: FirebaseOptions;
  // Test builds only: the emulators on 127.0.0.1.
  emulators?: { authUrl?: string | null; firestoreHost?: string | null; storageHost?: string | null };
  appName?: string;
}

function cloudError(e: unknown): CloudError {
  if (e instanceof CloudError) return e;
  const code = typeof (e as { code?: unknown })?.code === "string" ? (e as { code: string }).code : "unknown";
  return new CloudError(code, e instanceof Error ? e.message : String(e));
}

async function wrap<T>(op: () => Promise<T>): Promise<T> {
  try {
    return await op();
  } catch (e) {
    throw cloudError(e);
  }
}

function toFirestore(v: unknown): unknown {
  if (isSentinel(v)) {
    if (v.__sentinel === "serverTimestamp") return serverTimestamp();
    if (v.__sentinel === "increment") return increment(v.by);
    return deleteField();
  }
  if (Array.isArray(v)) return v.map(toFirestore);
  if (v && typeof v === "object" && Object.getPrototypeOf(v) === Object.prototype) {
    const out: Record<string, unknown> = {};
    for (const [k, x] of Object.entries(v)) out[k] = toFirestore(x);
    return out;
  }
  return v;
}

const data = (d: DocData) => toFirestore(d) as DocumentData;

function snap(s: DocumentSnapshot): DocSnapshot {
  return { id: s.id, path: s.ref.path, exists: s.exists(), data: s.exists() ? (s.data({ serverTimestamps: "estimate" }) as DocData) : null, fromCache: s.metadata.fromCache };
}

function userOf(u: User): CloudUser {
  return {
    uid: u.uid,
    get email() {
      return u.email;
    },
    get emailVerified() {
      return u.emailVerified;
    },
    getIdToken: (force) => u.getIdToken(force),
  };
}

// The SDK's persistences without the popup and redirect sign-in helper:
// that would load a script from another site, which the page's policy
// refuses (and e-mail sign-in does not need it). Local storage comes first:
// the database store reads itself every 800 ms for as long as the page
// runs (to see other tabs' sign-ins), which kept the window's processes
// waking at rest; a session kept there by an earlier version moves to local
// storage on the next start. An app whose auth already exists keeps it.
function authOf(app: FirebaseApp): Auth {
  try {
    return initializeAuth(app, {
      persistence: typeof indexedDB === "undefined" ? inMemoryPersistence : [browserLocalPersistence, indexedDBLocalPersistence, browserSessionPersistence],
    });
  } catch {
    return getAuth(app);
  }
}

export function createFirebaseCloud(options: FirebaseCloudOptions): Cloud & { app: FirebaseApp } {
  const name = options.appName ?? "[DEFAULT]";
  const app = getApps().some((a) => a.name === name) ? getApp(name) : initializeApp(options.config, name);
  const auth = authOf(app);
  const db: Firestore = initializeFirestore(app, { experimentalAutoDetectLongPolling: true });
  const storage = getStorage(app);
  const emu = options.emulators;
  if (emu?.authUrl) connectAuthEmulator(auth, emu.authUrl, { disableWarnings: true });
  if (emu?.firestoreHost) {
    const [host, port] = emu.firestoreHost.split(":");
    connectFirestoreEmulator(db, host, Number(port));
  }
  if (emu?.storageHost) {
    const [host, port] = emu.storageHost.split(":");
    connectStorageEmulator(storage, host, Number(port));
  }

  const buildQuery = (spec: QuerySpec): Query => {
    const parts: QueryConstraint[] = [];
    for (const [f, op, v] of spec.where ?? []) parts.push(where(f, op, v));
    for (const [f, dir] of spec.orderBy ?? []) parts.push(orderBy(f, dir));
    if (spec.limit !== undefined) parts.push(limit(spec.limit));
    return query(collection(db, spec.collection), ...parts);
  };

  return {
    app,
    auth: {
      currentUser: () => (auth.currentUser ? userOf(auth.currentUser) : null),
      onAuthChange: (listener) => onAuthStateChanged(auth, (u) => listener(u ? userOf(u) : null)),
      signIn: (email, password) => wrap(async () => userOf((await signInWithEmailAndPassword(auth, email, password)).user)),
      signOut: () => wrap(() => signOut(auth)),
      sendVerification: () =>
        wrap(async () => {
          if (!auth.currentUser) throw new CloudError("auth/no-current-user");
          await sendEmailVerification(auth.currentUser);
        }),
      reloadUser: () =>
        wrap(async () => {
          if (!auth.currentUser) return null;
          await reload(auth.currentUser);
          return userOf(auth.currentUser);
        }),
    },
    docs: {
      get: (path) => wrap(async () => snap(await getDoc(doc(db, path)))),
      set: (path, d, o) => wrap(() => setDoc(doc(db, path), data(d), { merge: o?.merge === true })),
      update: (path, d) => wrap(() => updateDoc(doc(db, path), data(d))),
      add: (col, d) => wrap(async () => (await addDoc(collection(db, col), data(d))).id),
      delete: (path) => wrap(() => deleteDoc(doc(db, path))),
      query: (spec) =>
        wrap(async () => {
          const r = await getDocs(buildQuery(spec));
          return { docs: r.docs.map(snap), fromCache: r.metadata.fromCache };
        }),
      onDoc: (path, next, error) => onSnapshot(doc(db, path), (s) => next(snap(s)), (e) => error?.(cloudError(e))),
      onQuery: (spec, next, error) =>
        onSnapshot(buildQuery(spec), (r) => next({ docs: r.docs.map(snap), fromCache: r.metadata.fromCache }), (e) => error?.(cloudError(e))),
      batch: (): WriteBatch => {
        const b = writeBatch(db);
        const out: WriteBatch = {
          set: (p, d, o) => (b.set(doc(db, p), data(d), { merge: o?.merge === true }), out),
          update: (p, d) => (b.update(doc(db, p), data(d)), out),
          delete: (p) => (b.delete(doc(db, p)), out),
          commit: () => wrap(() => b.commit()),
        };
        return out;
      },
      runTransaction: (work) =>
        wrap(() =>
          runTransaction(db, async (t) => {
            const tx: Transaction = {
              get: async (p) => snap(await t.get(doc(db, p))),
              set: (p, d, o) => (t.set(doc(db, p), data(d), { merge: o?.merge === true }), tx),
              update: (p, d) => (t.update(doc(db, p), data(d)), tx),
              delete: (p) => (t.delete(doc(db, p)), tx),
            };
            return work(tx);
          }),
        ),
    },
    storage: {
      upload: (path, bytes, contentType) => wrap(async () => void (await uploadBytes(ref(storage, path), bytes, { contentType }))),
      downloadUrl: (path) => wrap(() => getDownloadURL(ref(storage, path))),
      // One byte more than allowed is asked for, so an object that is too
      // large is told apart from one of exactly the limit.
      getBytes: (path, maxBytes) =>
        wrap(async () => {
          const bytes = new Uint8Array(await getBytes(ref(storage, path), maxBytes + 1));
          if (bytes.length > maxBytes) throw new CloudError("storage/too-large");
          return bytes;
        }),
      remove: (path) => wrap(() => deleteObject(ref(storage, path))),
    },
  };
}
