// The in-memory cloud: the cloud interface for fast component tests.
// Test-only: the build refuses a bundle that contains it.
import { CloudError, type Cloud, type CloudStorage } from "../types";
import { MemoryAuth } from "./auth";
import { MemoryDocs } from "./docs";

export { MemoryTimestamp } from "./values";

class MemoryStorage implements CloudStorage {
  readonly files = new Map<string, { bytes: Uint8Array; contentType: string }>();
  async upload(path: string, bytes: Uint8Array, contentType: string): Promise<void> {
    this.files.set(path, { bytes: new Uint8Array(bytes), contentType });
  }
  async downloadUrl(path: string): Promise<string> {
    if (!this.files.has(path)) throw new CloudError("storage/object-not-found");
    return `memory://storage/${path}`;
  }
  async getBytes(path: string, maxBytes: number): Promise<Uint8Array> {
    const name = path.startsWith("memory://storage/") ? path.slice("memory://storage/".length) : path;
    const file = this.files.get(name);
    if (!file) throw new CloudError("storage/object-not-found");
    if (file.bytes.length > maxBytes) throw new CloudError("storage/too-large");
    return new Uint8Array(file.bytes);
  }
  async remove(path: string): Promise<void> {
    if (!this.files.delete(path)) throw new CloudError("storage/object-not-found");
  }
}

export interface MemoryCloud extends Cloud {
  auth: MemoryAuth;
  docs: MemoryDocs;
  storage: MemoryStorage;
}

export function createMemoryCloud(): MemoryCloud {
  return { auth: new MemoryAuth(), docs: new MemoryDocs(), storage: new MemoryStorage() };
}
