// @vitest-environment node
// The contract on the Firebase SDK against the real emulators, started by
// tests/emulators/run-contract.mjs (which sets the two variables below).
// Without them the suite is skipped.
import { describe, it } from "vitest";

import { describeCloudContract } from "./contract";
import { createFirebaseCloud } from "./firebase";

const authUrl = process.env.VZ_AUTH_EMULATOR;
const firestoreHost = process.env.VZ_FIRESTORE_EMULATOR?.replace(/^http:\/\//, "");
const projectId = "demo-velorin-contract";

if (authUrl && firestoreHost) {
  let n = 0;
  describeCloudContract("Firebase SDK on the emulators", () => {
    const cloud = createFirebaseCloud({
      config: { apiKey: "demo-api-key", authDomain: "127.0.0.1", projectId },
      emulators: { authUrl, firestoreHost },
      appName: `contract-${++n}`,
    });
    return {
      cloud,
      createAccount: async (email, password) => {
        // The emulator's own sign-up endpoint, as a test fixture.
        const res = await fetch(`${authUrl}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=demo-api-key`, {
          method: "POST",
          headers: { "content-type": "application/json" },
          body: JSON.stringify({ email, password, returnSecureToken: true }),
        });
        const body = (await res.json()) as { localId?: string };
        if (!res.ok || !body.localId) throw new Error(`sign-up failed: ${JSON.stringify(body)}`);
        return body.localId;
      },
    };
  }, { storage: false });
} else {
  describe.skip("cloud contract: Firebase SDK on the emulators (not started)", () => {
    it("needs VZ_AUTH_EMULATOR and VZ_FIRESTORE_EMULATOR", () => {});
  });
}
