// The per-account MCP token every local engine start carries: kept under the
// account's scoped key, adopted once from the unscoped key of an earlier
// version when the account still has it live, else created on the service.
// The token is never shown.
import { authHeaders } from "../../api/client";
import { apiBaseUrl } from "../../config/settings";
import { readText, removeKey, scopedKey, writeText } from "../../services/storage";
import { currentLocalUser } from "./store";

export const LEGACY_TOKEN_KEY = "velorin-zelt:byo:mcp-token";
const TOKEN_NAME = "byo:mcp-token";
const TOKEN_LABEL = "velorin zelt (kendi Claude)";

// Where an account's token is kept (null without an account).
export function mcpTokenKey(uid: string | null | undefined): string | null {
  return scopedKey(uid, TOKEN_NAME);
}

export function storedMcpToken(): string | undefined {
  const key = mcpTokenKey(currentLocalUser());
  return (key && readText(key)) || undefined;
}

export function forgetMcpToken(uid: string | null | undefined): void {
  const key = scopedKey(uid, TOKEN_NAME);
  if (key) removeKey(key);
}

async function request(method: "GET" | "POST", body?: unknown): Promise<unknown | null> {
  try {
    const res = await fetch(`${apiBaseUrl}/api/mcp/tokens`, {
      method,
      headers: await authHeaders(),
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok) return null;
    return await res.json();
  } catch {
    return null;
  }
}

export async function ensureMcpToken(): Promise<string | undefined> {
  const uid = currentLocalUser();
  const key = scopedKey(uid, TOKEN_NAME);
  if (!key) return undefined;
  const stored = readText(key);
  if (stored) return stored;
  const legacy = readText(LEGACY_TOKEN_KEY);
  if (legacy) {
    const answer = (await request("GET")) as { tokens?: unknown } | null;
    if (answer && Array.isArray(answer.tokens)) {
      const live = answer.tokens.some(
        (t) => t && typeof t === "object" && !(t as { revoked?: unknown }).revoked && typeof (t as { prefix?: unknown }).prefix === "string" && (t as { prefix: string }).prefix !== "" && legacy.startsWith((t as { prefix: string }).prefix),
      );
      removeKey(LEGACY_TOKEN_KEY);
      if (live && currentLocalUser() === uid) {
        writeText(key, legacy, { notify: false });
        return legacy;
      }
    } else {
      return undefined;
    }
  }
  const created = (await request("POST", { label: TOKEN_LABEL })) as { raw_token?: unknown } | null;
  const token = created && typeof created.raw_token === "string" && created.raw_token ? created.raw_token : undefined;
  if (token && currentLocalUser() === uid) writeText(key, token, { notify: false });
  return token;
}
