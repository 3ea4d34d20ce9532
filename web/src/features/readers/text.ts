// Small text helpers shared by the readers: Turkish folding for author keys,
// escaping of generated attribute values, and file-number normalisation.

// Lower-cases the way author keys are compared: dotted and dotless I both
// become "i", every other letter is lower-cased.
export function foldTurkish(s: string): string {
  return s.replace(/[İIı]/g, "i").toLowerCase();
}

// Escapes a value for a double-quoted attribute we generate. Line breaks
// become spaces: a passage spanning a blank line would otherwise split the
// element in two when the markdown is parsed.
export function escapeAttr(s: string): string {
  return s
    .replace(/&/g, "&amp;")
    .replace(/"/g, "&quot;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/[\r\n]+/g, " ");
}

export function escapeText(s: string): string {
  return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

// A file number as sources are matched by: white space and dots removed,
// lower case.
export function normaliseCaseNo(s: string): string {
  return s.replace(/[\s.]+/g, "").toLowerCase();
}

// Whether `needle` occurs in `hay` as a whole number: no digit right before
// or after it, so "2019/12" does not match inside "2019/1234".
export function containsCaseNo(hay: string, needle: string): boolean {
  if (!needle) return false;
  let from = 0;
  for (;;) {
    const at = hay.indexOf(needle, from);
    if (at < 0) return false;
    const before = at > 0 ? hay[at - 1] : "";
    const after = hay[at + needle.length] ?? "";
    if (!/\d/.test(before) && !/\d/.test(after)) return true;
    from = at + 1;
  }
}

// Index of the first source whose normalised file number holds `caseNo`, or -1.
export function findSourceIndex(sources: ReadonlyArray<{ esas_no?: unknown }>, caseNo: string): number {
  const want = normaliseCaseNo(caseNo);
  if (!want) return -1;
  return sources.findIndex((s) => typeof s?.esas_no === "string" && containsCaseNo(normaliseCaseNo(s.esas_no), want));
}

// An address that may be opened from a report: absolute http(s) only.
export function isHttpUrl(url: string): boolean {
  return /^https?:\/\/[^\s]/i.test(url);
}
