// The comparative report's citation markers: 【n_TR】 and 【n_DE】 (each
// with an optional ":passage") count Turkish and German sources apart; the
// report shows one list, Turkish first, so German numbers move up by the
// number of Turkish sources.
const MARKER = /【(\d{1,6})_(TR|DE)(:[^】]*)?】/g;

export function renumberCitations(answer: string, turkishCount: number): string {
  if (!answer.includes("【")) return answer;
  return answer.replace(MARKER, (_, n: string, tag: string, passage: string | undefined) => `【${tag === "DE" ? Number(n) + turkishCount : Number(n)}${passage ?? ""}】`);
}

export const hasGroupMarkers = (answer: string) => /【\d{1,6}_(?:TR|DE)/.test(answer);
