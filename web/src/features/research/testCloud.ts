// The research tests' signed-in account on the in-memory cloud. Test-only.
import { setCloud } from "../../cloud";
import { createMemoryCloud, type MemoryCloud } from "../../cloud/memory";

export async function signedInCloud(): Promise<MemoryCloud> {
  const mem = createMemoryCloud();
  setCloud(mem);
  mem.auth.addAccount({ email: "avukat@example.com", password: "sifre-123", uid: "u1", emailVerified: true });
  await mem.docs.set("users/u1", { email: "avukat@example.com" });
  await mem.auth.signIn("avukat@example.com", "sifre-123");
  return mem;
}
