// The ready-made error-report mail of the error screen. Every cut counts
// code points, never UTF-16 units: half of an emoji left at a cut would make
// the URI encoding throw, and the report button would silently do nothing.
import { supportEmail } from "../../config/settings";

export const ERROR_LINE_MAX = 600;
export const STACK_MAX = 1200;
const STACK_LINES = 6;

// Lone surrogates (already in a message) become U+FFFD for the same reason.
export function wellFormed(text: string): string {
  return text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, "\uFFFD");
}

export function cutCodePoints(text: string, max: number): string {
  const points = Array.from(wellFormed(text));
  return points.length <= max ? points.join("") : points.slice(0, max).join("");
}

function parts(error: unknown): { name: string; message: string; stack: string } {
  if (error instanceof Error) return { name: error.name, message: error.message, stack: error.stack ?? "" };
  const o = (typeof error === "object" && error) || {};
  const field = (k: string) => (typeof (o as Record<string, unknown>)[k] === "string" ? ((o as Record<string, string>)[k]) : "");
  return { name: field("name") || "Error", message: field("message") || String(error), stack: field("stack") };
}

export function errorMailBody(error: unknown, version: string): string {
  const { name, message, stack } = parts(error);
  const excerpt = stack ? cutCodePoints(stack.split("\n").slice(0, STACK_LINES).join("\n"), STACK_MAX) : "";
  return [
    "Ne yapıyordun? (kısaca)",
    "",
    "",
    "— Teknik bilgi —",
    `Sürüm: ${version || "?"}`,
    cutCodePoints(`Hata: ${name}: ${message}`, ERROR_LINE_MAX),
    excerpt,
  ].join("\n");
}

export function errorMailUrl(error: unknown, version: string): string {
  const subject = `Zelt hata bildirimi · sürüm ${version || "?"}`;
  return `mailto:${supportEmail}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(errorMailBody(error, version))}`;
}
