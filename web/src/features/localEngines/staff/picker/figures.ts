// The usage panel's figures: token counts, costs, reset times, limit labels
// and the walk over Grok's subscription and billing answers.

export function tokens(n: number): string {
  return n >= 1000 ? `${(Math.round(n / 100) / 10).toFixed(1).replace(".", ",")}K` : String(Math.round(n));
}

export function cost(usd: number): string {
  return `$${usd.toFixed(usd < 0.1 ? 4 : 3)}`;
}

// "Yenilenme: 14:05" today, else "Yenilenme: 3 Mart 14:05".
export function resetLine(ms: number | null | undefined, now = Date.now()): string | null {
  if (ms === null || ms === undefined || !Number.isFinite(ms)) return null;
  const at = new Date(ms);
  const time = at.toLocaleTimeString("tr-TR", { hour: "2-digit", minute: "2-digit" });
  if (at.toDateString() === new Date(now).toDateString()) return `Yenilenme: ${time}`;
  return `Yenilenme: ${at.toLocaleDateString("tr-TR", { day: "numeric", month: "long" })} ${time}`;
}

export const percent = (fraction: number) => Math.round(Math.min(1, Math.max(0, fraction)) * 100);

const CLAUDE_WINDOWS: Record<string, string> = {
  five_hour: "Claude 5 saatlik limit",
  seven_day: "Claude haftalık limit",
  seven_day_opus: "Claude Opus haftalık limit",
  seven_day_sonnet: "Claude Sonnet haftalık limit",
};
export function claudeWindowLabel(name: string): string {
  return CLAUDE_WINDOWS[name] ?? `Claude ${name.replace(/_/g, " ")} limit`;
}
// Five-hour, weekly, then the rest by name.
export function claudeWindowOrder(names: string[]): string[] {
  const first = ["five_hour", "seven_day"].filter((n) => names.includes(n));
  return [...first, ...names.filter((n) => !first.includes(n)).sort()];
}

export function codexWindowLabel(minutes: unknown): string {
  const m = typeof minutes === "number" ? minutes : 0;
  if (m >= 10_000) return "ChatGPT haftalık limit";
  if (m >= 1_440) return `ChatGPT ${Math.round(m / 1_440)} günlük limit`;
  if (m > 0) return `ChatGPT ${Math.round(m / 60)} saatlik limit`;
  return "ChatGPT limiti";
}

const FIGURE_KEY = /(percent|pct|utiliz|used|usage|limit|remaining|left|reset|period|window|tier|plan|credit|balance|quota)/i;

export interface Figure {
  label: string;
  value: string;
}

function timeText(v: unknown): string | null {
  if (typeof v === "number") return new Date(v > 1e12 ? v : v * 1000).toLocaleString("tr-TR", { day: "numeric", month: "long", hour: "2-digit", minute: "2-digit" });
  if (typeof v === "string" && !Number.isNaN(Date.parse(v))) return new Date(v).toLocaleString("tr-TR", { day: "numeric", month: "long", hour: "2-digit", minute: "2-digit" });
  return null;
}

// Leaf values under keys that name a limit or a plan, four levels deep at
// most and four items of each list.
export function grokFigures(value: unknown): Figure[] {
  const out: Figure[] = [];
  const walk = (v: unknown, path: string[], depth: number) => {
    if (Array.isArray(v)) {
      v.slice(0, 4).forEach((x, i) => walk(x, [...path, String(i)], depth));
      return;
    }
    if (v && typeof v === "object") {
      if (depth >= 4) return;
      for (const [k, x] of Object.entries(v)) walk(x, [...path, k], depth + 1);
      return;
    }
    const key = [...path].reverse().find((p) => !/^\d+$/.test(p)) ?? "";
    if (!FIGURE_KEY.test(key) || v === null || v === undefined || v === "") return;
    let text = String(v);
    if (typeof v === "number" && /percent|pct|utiliz/i.test(key)) text = `%${Math.round(v <= 1 && !/percent|pct/i.test(key) ? v * 100 : v)}`;
    else if (/reset/i.test(key)) text = timeText(v) ?? text;
    const label = path.filter((p) => !/^\d+$/.test(p)).slice(-2).join(" · ");
    out.push({ label, value: text });
  };
  walk(value, [], 0);
  return out;
}
