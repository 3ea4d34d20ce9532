// Diagram objects embedded in reports (tables, condition tables, decision
// trees) and the tolerant parsing the service's truncated JSON needs. Only
// JSON.parse is used: nothing in a report is ever evaluated.

export interface DiagramNode {
  id?: unknown;
  type?: unknown;
  label?: unknown;
}

export interface DiagramData {
  title?: unknown;
  headers?: unknown;
  rows?: unknown;
  nodes?: unknown;
}

// Closes what a cut-off JSON text left open, counting brackets outside
// strings. Missing "]" go before a closing run of "}" so that
// `{"rows": [[1], [2]}` becomes `{"rows": [[1], [2]]}`.
export function repairJson(text: string): string {
  const t = text.trim();
  let braces = 0;
  let brackets = 0;
  let inString = false;
  for (let i = 0; i < t.length; i++) {
    const c = t[i];
    if (inString) {
      if (c === "\\") i++;
      else if (c === '"') inString = false;
    } else if (c === '"') inString = true;
    else if (c === "{") braces++;
    else if (c === "}") braces--;
    else if (c === "[") brackets++;
    else if (c === "]") brackets--;
  }
  let out = t;
  if (brackets > 0) {
    // A closing run of "}" that closed the outermost object takes the "]"
    // before it; one that only closed inner objects (braces still open) not.
    const run = braces <= 0 ? /\}[}\s]*$/.exec(out) : null;
    const fill = "]".repeat(brackets);
    out = run ? out.slice(0, run.index) + fill + out.slice(run.index) : out + fill;
  }
  if (braces > 0) out += "}".repeat(braces);
  return out;
}

function tryParse(text: string): DiagramData | null {
  try {
    const v: unknown = JSON.parse(text);
    if (v && typeof v === "object" && !Array.isArray(v)) {
      const d = v as DiagramData;
      if (d.headers || d.rows || d.nodes) return d;
    }
  } catch {
    // Falls through to the next attempt.
  }
  return null;
}

function fencedContent(text: string): string | null {
  const m = /```(?:json|diagram)?[ \t]*\n?([\s\S]*?)```/.exec(text);
  return m ? m[1] : null;
}

export function parseDiagramJson(text: string): DiagramData | null {
  const fenced = fencedContent(text);
  return (
    tryParse(text) ??
    (fenced !== null ? tryParse(fenced) : null) ??
    tryParse(repairJson(text)) ??
    (fenced !== null ? tryParse(repairJson(fenced)) : null)
  );
}

export function isTable(d: DiagramData | null): d is DiagramData & { headers: unknown; rows: unknown } {
  return !!d && !!d.headers && !!d.rows;
}

// For every "{" the index of the "}" that brings the depth back to where it
// was (quotes not considered), or -1 when the text ends first. One pass with
// a stack, so scanning from many openers stays linear.
export function matchBraces(text: string): Map<number, number> {
  const out = new Map<number, number>();
  const stack: number[] = [];
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 123) stack.push(i);
    else if (c === 125 && stack.length) out.set(stack.pop()!, i);
  }
  for (const open of stack) out.set(open, -1);
  return out;
}

// The table object a paragraph holds from its first "{": the balanced piece,
// or, when it never closes, the rest closed with one "]" per open bracket and
// one "}" per open brace.
export function tableInParagraph(text: string): { before: string; data: DiagramData; after: string | null } | null {
  if (!text.includes('"headers"') || !text.includes('"rows"')) return null;
  const open = text.indexOf("{");
  if (open < 0) return null;
  let depth = 0;
  let end = -1;
  for (let i = open; i < text.length; i++) {
    const c = text[i];
    if (c === "{") depth++;
    else if (c === "}" && --depth === 0) {
      end = i;
      break;
    }
  }
  let piece: string;
  let after: string | null;
  if (end >= 0) {
    piece = text.slice(open, end + 1);
    after = text.slice(end + 1);
  } else {
    const rest = text.slice(open);
    let braces = 0;
    let brackets = 0;
    for (const c of rest) {
      if (c === "{") braces++;
      else if (c === "}") braces--;
      else if (c === "[") brackets++;
      else if (c === "]") brackets--;
    }
    piece = rest + "]".repeat(Math.max(0, brackets)) + "}".repeat(Math.max(0, braces));
    after = null;
  }
  const data = parseDiagramJson(piece);
  if (!isTable(data)) return null;
  return { before: text.slice(0, open), data, after };
}
