// The cloud module's interface: authentication, documents and storage, as
// the whole page uses them. The product runs it on the Firebase SDK
// (firebase.ts); tests run the same interface in memory (memory/), and one
// contract suite (contract.ts) holds both to the same behaviour.

export type Unsubscribe = () => void;

export interface CloudUser {
  uid: string;
  email: string | null;
  emailVerified: boolean;
  getIdToken(forceRefresh?: boolean): Promise<string>;
}

// Errors carry the service's code ("auth/wrong-password", "not-found", ...).
export class CloudError extends Error {
  constructor(
    readonly code: string,
    message?: string,
  ) {
    super(message ?? code);
    this.name = "CloudError";
  }
}

export interface CloudAuth {
  currentUser(): CloudUser | null;
  // Called with the current state soon after subscribing, then on each change.
  onAuthChange(listener: (user: CloudUser | null) => void): Unsubscribe;
  signIn(email: string, password: string): Promise<CloudUser>;
  signOut(): Promise<void>;
  sendVerification(): Promise<void>;
  // Reloads the current user's record (e-mail verification state).
  reloadUser(): Promise<CloudUser | null>;
}

// A timestamp as read back from the database.
export interface CloudTimestamp {
  toMillis(): number;
}

// Values that the database fills in on write.
export type Sentinel =
  | { readonly __sentinel: "serverTimestamp" }
  | { readonly __sentinel: "increment"; readonly by: number }
  | { readonly __sentinel: "delete" };

export const serverTimestamp = (): Sentinel => ({ __sentinel: "serverTimestamp" });
export const increment = (by: number): Sentinel => ({ __sentinel: "increment", by });
export const deleteField = (): Sentinel => ({ __sentinel: "delete" });

export function isSentinel(v: unknown): v is Sentinel {
  return typeof v === "object" && v !== null && "__sentinel" in v;
}

export type DocData = Record<string, unknown>;

export interface DocSnapshot {
  id: string;
  path: string;
  exists: boolean;
  data: DocData | null;
  fromCache: boolean;
}

export interface QuerySnapshot {
  docs: DocSnapshot[];
  fromCache: boolean;
}

export type WhereOp = "==" | "!=" | "<" | "<=" | ">" | ">=" | "array-contains" | "in";

export interface QuerySpec {
  collection: string; // path of the collection, "notifications/u1/items"
  where?: Array<[field: string, op: WhereOp, value: unknown]>;
  orderBy?: Array<[field: string, direction: "asc" | "desc"]>;
  limit?: number;
}

export interface WriteBatch {
  set(path: string, data: DocData, options?: { merge?: boolean }): WriteBatch;
  update(path: string, data: DocData): WriteBatch;
  delete(path: string): WriteBatch;
  commit(): Promise<void>;
}

export interface Transaction {
  get(path: string): Promise<DocSnapshot>;
  set(path: string, data: DocData, options?: { merge?: boolean }): Transaction;
  update(path: string, data: DocData): Transaction;
  delete(path: string): Transaction;
}

export interface CloudDocs {
  get(path: string): Promise<DocSnapshot>;
  set(path: string, data: DocData, options?: { merge?: boolean }): Promise<void>;
  // Fails with code "not-found" when the document does not exist.
  update(path: string, data: DocData): Promise<void>;
  add(collection: string, data: DocData): Promise<string>;
  delete(path: string): Promise<void>;
  query(spec: QuerySpec): Promise<QuerySnapshot>;
  // Listeners deliver asynchronously, never from inside the call.
  onDoc(path: string, next: (snap: DocSnapshot) => void, error?: (e: CloudError) => void): Unsubscribe;
  onQuery(spec: QuerySpec, next: (snap: QuerySnapshot) => void, error?: (e: CloudError) => void): Unsubscribe;
  batch(): WriteBatch;
  runTransaction<T>(work: (tx: Transaction) => Promise<T>): Promise<T>;
}

export interface CloudStorage {
  upload(path: string, bytes: Uint8Array, contentType: string): Promise<void>;
  downloadUrl(path: string): Promise<string>;
  // The object's bytes (a path or a download address of the bucket); fails
  // with "storage/too-large" when it holds more than maxBytes.
  getBytes(path: string, maxBytes: number): Promise<Uint8Array>;
  remove(path: string): Promise<void>;
}

export interface Cloud {
  auth: CloudAuth;
  docs: CloudDocs;
  storage: CloudStorage;
}
