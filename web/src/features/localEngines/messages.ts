// The local engines' words to the user: the error class a turn fails with,
// the messages for a missing or signed-out tool, each engine's mapping of
// its own error text to a short Turkish sentence, and the host's classifier
// of error texts (a lost session, an expired or missing sign-in).
import { invokeCommand } from "../../host/commands";

export const TOOL_START_LIMIT = 25;

export class EngineError extends Error {
  readonly raw: string;
  constructor(message: string, raw = "") {
    super(message);
    this.name = "EngineError";
    this.raw = raw;
  }
}

export function engineErrorText(error: unknown): string {
  if (error instanceof EngineError) return `${error.raw}\n${error.message}`;
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  return "";
}

export const MSG = {
  claudeSignedOut: "Claude Code'a giriş yapılmamış. Model menüsünden \"Claude'a bağlan\"ı kullanın.",
  codexMissing: "Bu Mac'te Codex kurulu değil. Hesap menüsündeki \"Yapay zekâna bağla\" ile kurabilirsiniz.",
  codexSignedOut: "Codex'e giriş yapılmamış. Model menüsünden \"ChatGPT'ye bağlan\"ı kullanın.",
  agySignedOut: "Antigravity'ye Google hesabıyla giriş yapılmamış. Alttaki kullanım panelinden \"Google ile giriş yap\"ı kullanın.",
  cursorSignedOut: "Cursor'a giriş yapılmamış. Alttaki kullanım panelinden \"Cursor'a bağlan\"ı kullanın.",
  grokSignedOut: "Grok'a giriş yapılmamış. Alttaki kullanım panelinden \"Grok'a bağlan\"ı kullanın.",
  opencodeNoToolModel: "OpenCode araç çağırabilen bir model listelemedi. Sağlayıcı girişlerinizi kontrol edin.",
  opencodeNoProvider: "OpenCode'da giriş yapılmış bir sağlayıcı yok. Alttaki kullanım panelinden \"Sağlayıcıya bağlan\"ı kullanın (Terminal'de opencode auth login).",
  agyLogin: "Antigravity'ye giriş yapılmamış. Model menüsünün altındaki panelden \"Google ile giriş yap\"ı kullanın.",
  cursorLogin: "Cursor'a giriş yapılmamış. Kullanım panelinden \"Cursor'a bağlan\"ı kullanın.",
  grokLogin: "Grok'a giriş yapılmamış. Kullanım panelinden \"Grok'a bağlan\"ı kullanın.",
  opencodeLogin: "Sağlayıcı girişi geçersiz ya da süresi dolmuş. Terminal'de \"opencode auth login\" ile yeniden giriş yapın ya da başka bir sağlayıcının modelini seçin.",
  opencodeUpgrade: "Bu model OpenCode'un daha yeni bir sürümünü istiyor: Terminal'de \"opencode upgrade\" çalıştırın ya da başka bir model seçin.",
  mcp: "velorin araçlarına bağlanılamadı (MCP). Hesabınızın MCP erişimi açık mı?",
} as const;

const excerpt = (text: string, n = 200): string => (text ? ` (${text.slice(0, n)})` : "");

type Rule = [RegExp, (text: string) => string];

function firstMatch(rules: Rule[], text: string, fallback: (text: string) => string): string {
  for (const [re, message] of rules) if (re.test(text)) return message(text);
  return fallback(text);
}

export function codexErrorText(text: string): string {
  const t = String(text ?? "");
  return firstMatch(
    [
      [/required MCP servers failed|AuthRequired|handshaking with MCP/i, () => MSG.mcp],
      [/not logged in|401 Unauthorized/i, () => MSG.codexSignedOut],
      [/usage limit|rate limit|429/i, () => "ChatGPT kullanım limitine ulaşıldı. Limit yenilenince tekrar deneyin."],
      [/Önceki cevap hâlâ sürüyor/, () => "Önceki cevap hâlâ sürüyor."],
      [/zaman aşımı/, () => "Codex yanıt vermedi (zaman aşımı). Tekrar deneyin."],
    ],
    t,
    (s) => {
      if (!s) return "Codex beklenmedik biçimde kapandı.";
      const firstLine = s.split("\n", 1)[0];
      const at = firstLine.indexOf("Error:");
      const shown = at >= 0 ? s.slice(at + "Error:".length).replace(/^\s+/, "") : s;
      return `Codex beklenmedik biçimde kapandı. (${shown.slice(0, 200)})`;
    },
  );
}

export function antigravityErrorText(text: string): string {
  const t = String(text ?? "");
  return firstMatch(
    [
      [/sign in|not logged|authenticat/i, () => MSG.agyLogin],
      [/quota|rate limit|resource.?exhausted|429|limit reached/i, () => "Google aboneliğinin kullanım limitine ulaşıldı. Limit yenilenince tekrar deneyin."],
      [/mcp|velorin/i, () => MSG.mcp],
    ],
    t,
    (s) => `Antigravity hata verdi.${excerpt(s)}`,
  );
}

export function cursorErrorText(text: string): string {
  const t = String(text ?? "");
  return firstMatch(
    [
      [/authenticat|not logged|login/i, () => MSG.cursorLogin],
      [/usage limit|rate limit|quota|429|exceeded|out of (requests|credits)/i, () => "Cursor aboneliğinin kullanım limitine ulaşıldı. Limit yenilenince ya da başka bir modelle tekrar deneyin."],
      [/cannot use this model|model .*not (available|found)/i, () => "Seçilen model bu Cursor hesabında kullanılamıyor. Model menüsünden başka bir model seçin."],
      [/mcp|velorin/i, () => MSG.mcp],
    ],
    t,
    (s) => `Cursor hata verdi.${excerpt(s)}`,
  );
}

// What a Grok update needs: the page's runner hooks it up to `grok_update`
// and its status cache.
let onGrokOutdated: () => void = () => {};
export function setGrokOutdatedHandler(fn: () => void): void {
  onGrokOutdated = fn;
}

// "426" counts only as an HTTP status: a whole number right after "HTTP",
// "status", "status code", "code" or "error", so a case number or any other
// text that merely contains the digits cannot start an update.
const GROK_OUTDATED = /upgrade required|outdated|update to version|\b(?:HTTP(?:\/[\d.]+)?|status(?:[ _]?code)?|code|error)\s*[:=]?\s*426\b/i;

export function grokErrorText(text: string): string {
  const t = String(text ?? "");
  return firstMatch(
    [
      [
        GROK_OUTDATED,
        () => {
          onGrokOutdated();
          return "Grok sürümü eskimiş; şimdi güncelleniyor. Birkaç saniye sonra mesajınızı tekrar gönderin.";
        },
      ],
      [/authenticat|not signed in|unauthori[sz]ed|401|login|sign in/i, () => MSG.grokLogin],
      [/weekly limit|usage limit|rate.?limit|quota|429|out of credits|spending.?limit|usage balance/i, () => "X aboneliğinin Grok kullanım limitine ulaşıldı. Limit yenilenince ya da başka bir modelle tekrar deneyin."],
      [/subscription is required|supergrok|402|403/i, () => "Bu X/Grok hesabının aboneliği Grok Build'i kapsamıyor."],
      [/unknown model|model .*not (available|allowed|found)|allowed_models/i, () => "Seçilen model bu Grok hesabında kullanılamıyor. Model menüsünden başka bir model seçin."],
      [/mcp|velorin/i, () => MSG.mcp],
    ],
    t,
    (s) => `Grok hata verdi.${excerpt(s)}`,
  );
}

export function opencodeErrorText(text: string): string {
  const t = String(text ?? "");
  return firstMatch(
    [
      [/model not found/i, () => "Seçilen model bu OpenCode kurulumunda yok. Model menüsünden başka bir model seçin."],
      [/api key has expired|invalid api key|unauthori[sz]ed|authenticat|401|no credentials|not logged/i, (s) => `${MSG.opencodeLogin} (${s.slice(0, 160)})`],
      [/newer is required|upgrade/i, (s) => `${MSG.opencodeUpgrade} (${s.slice(0, 160)})`],
      [/usage limit|rate limit|quota|429|exceeded|insufficient|credit/i, () => "Sağlayıcının kullanım limitine ulaşıldı. Limit yenilenince ya da başka bir modelle tekrar deneyin."],
      [/mcp|velorin/i, () => MSG.mcp],
    ],
    t,
    (s) => `OpenCode hata verdi.${excerpt(s)}`,
  );
}

export type ErrorClass = "session_missing" | "auth_expired" | "not_logged_in";

export async function classifyEngineError(engine: string, text: string): Promise<ErrorClass | null> {
  if (!text || !text.trim()) return null;
  try {
    const kind = await invokeCommand("classify_engine_error", { engine, text });
    return kind === "session_missing" || kind === "auth_expired" || kind === "not_logged_in" ? kind : null;
  } catch {
    return null;
  }
}
