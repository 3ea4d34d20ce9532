// The origins a web build talks to, chosen once per build.
//
// The product build takes the service's origins from the host's own defaults
// (src/app/config.h), so the page's API origin and the host's HTTP scope come
// from one place. A test build (VZ_WEB_TARGET=test) points at services on
// 127.0.0.1: the same variables the host reads (VELORIN_ZELT_API_URL,
// VELORIN_ZELT_WEBSITE_URL) plus the emulators of the account services.
// Anything but a loopback origin is refused there, so a test build can never
// reach a real service.
import { readFileSync } from "node:fs";

export interface BuildTarget {
  name: "product" | "test";
  apiBaseUrl: string;
  websiteBaseUrl: string;
  // Test builds only: where the account services' emulators listen.
  authEmulatorUrl: string | null;
  firestoreEmulatorHost: string | null;
  storageEmulatorHost: string | null;
  // Account e-mails allowed the staff tools (VZ_STAFF_EMAILS, comma
  // separated); empty unless a staff build sets it.
  staffEmails: string[];
}

export function staffEmailsFrom(env: Record<string, string | undefined>): string[] {
  return (env.VZ_STAFF_EMAILS ?? "")
    .split(",")
    .map((e) => e.trim())
    .filter((e) => e !== "");
}

const LOOPBACK = /^http:\/\/127\.0\.0\.1:\d{1,5}$/;

export function hostDefault(configHeader: string, name: string): string {
  const m = new RegExp(`${name}\\s*=\\s*"([^"]+)"`).exec(configHeader);
  if (!m) throw new Error(`${name} not found in the host's configuration`);
  return m[1];
}

export function buildTarget(env: Record<string, string | undefined>, configHeader: string): BuildTarget {
  const target = env.VZ_WEB_TARGET?.trim() || "product";
  if (target === "product") {
    return {
      name: "product",
      apiBaseUrl: hostDefault(configHeader, "default_api_url"),
      websiteBaseUrl: hostDefault(configHeader, "default_website_url"),
      authEmulatorUrl: null,
      firestoreEmulatorHost: null,
      storageEmulatorHost: null,
      staffEmails: staffEmailsFrom(env),
    };
  }
  if (target !== "test") throw new Error(`VZ_WEB_TARGET must be "product" or "test", not "${target}"`);
  const loopback = (name: string): string => {
    const value = (env[name] ?? "").trim().replace(/\/+$/, "");
    if (!LOOPBACK.test(value)) throw new Error(`${name} must be http://127.0.0.1:PORT in a test build, not "${value}"`);
    return value;
  };
  const hostPort = (name: string): string | null =>
    env[name] ? loopback(name).slice("http://".length) : null;
  return {
    name: "test",
    apiBaseUrl: loopback("VELORIN_ZELT_API_URL"),
    websiteBaseUrl: loopback("VELORIN_ZELT_WEBSITE_URL"),
    authEmulatorUrl: env.VZ_AUTH_EMULATOR ? loopback("VZ_AUTH_EMULATOR") : null,
    firestoreEmulatorHost: hostPort("VZ_FIRESTORE_EMULATOR"),
    storageEmulatorHost: hostPort("VZ_STORAGE_EMULATOR"),
    staffEmails: staffEmailsFrom(env),
  };
}

export function readHostConfig(url: URL): string {
  return readFileSync(url, "utf8");
}
