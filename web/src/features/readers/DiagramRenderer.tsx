// Tables and decision trees from a report's diagram JSON. Every value is
// shown as text: objects become empty cells, and nothing is read as HTML.
import type { DiagramData } from "./diagramJson";

const ACCENTS = [
  ["#7DD4C0", "rgba(125, 212, 192, 0.1)"],
  ["#F4A89A", "rgba(244, 168, 154, 0.1)"],
  ["#A78BFA", "rgba(167, 139, 250, 0.1)"],
  ["#60A5FA", "rgba(96, 165, 250, 0.1)"],
];

export function cellText(v: unknown): string {
  if (typeof v === "string") return v.replace(/<span\b[^>]*><\/span>/g, "").trim();
  if (typeof v === "number" || typeof v === "boolean") return String(v);
  return "";
}

const accent = (col: number) => ACCENTS[Math.min(col, 4) - 1];

export function ReportTable({ title, headers, rows }: { title?: unknown; headers: unknown[]; rows: unknown[][] }) {
  const cols = Math.max(headers.length, ...rows.map((r) => r.length), 1);
  const grid = { gridTemplateColumns: ["1fr", ...Array(cols - 1).fill("1.3fr")].join(" ") };
  const titleText = cellText(title);
  return (
    <div className="report-table">
      {titleText && <div className="report-table-title">{titleText}</div>}
      <div className="report-table-grid" style={grid} role="table">
        {Array.from({ length: cols }, (_, c) => (
          <div key={`h${c}`} role="columnheader" className="report-table-head" style={c > 0 ? { color: accent(c)[0] } : undefined}>
            {cellText(headers[c])}
          </div>
        ))}
        {rows.map((row, r) =>
          Array.from({ length: cols }, (_, c) => {
            const text = cellText(Array.isArray(row) ? row[c] : undefined);
            const style = c > 0 ? { background: accent(c)[1], borderLeftColor: accent(c)[0] } : undefined;
            return (
              <div key={`${r}-${c}`} role="cell" className={c === 0 ? "report-table-cell first" : "report-table-cell"} style={style} data-last={r === rows.length - 1 || undefined}>
                {text || "—"}
              </div>
            );
          }),
        )}
      </div>
    </div>
  );
}

function stripe(type: unknown): string {
  return type === "result_positive" ? "#7DD4C0" : type === "result_negative" ? "#F4A89A" : "#A8A29E";
}

export function DecisionTree({ title, nodes }: { title?: unknown; nodes: unknown[] }) {
  return (
    <div className="decision-tree">
      {cellText(title) && <div className="report-table-title">{cellText(title)}</div>}
      {nodes.map((n, i) => {
        const node = (n && typeof n === "object" ? n : {}) as Record<string, unknown>;
        return (
          <div key={cellText(node.id) || i} className="decision-node" style={{ borderLeftColor: stripe(node.type) }}>
            {cellText(node.label)}
          </div>
        );
      })}
    </div>
  );
}

export function DiagramRenderer({ data }: { data: DiagramData | null }) {
  if (!data) return null;
  const { headers, rows, nodes } = data;
  if (Array.isArray(headers) && Array.isArray(rows) && rows.length > 0 && Array.isArray(rows[0])) {
    return <ReportTable title={data.title} headers={headers} rows={rows as unknown[][]} />;
  }
  if (Array.isArray(rows) && rows.length > 0 && rows[0] && typeof rows[0] === "object" && "condition" in rows[0]) {
    const table = rows.map((r) => {
      const o = (r && typeof r === "object" ? r : {}) as Record<string, unknown>;
      return [o.condition, o.positive, o.negative];
    });
    return <ReportTable title={data.title} headers={["Koşul", "✓ Evet", "✗ Hayır"]} rows={table} />;
  }
  if (Array.isArray(nodes) && nodes.length > 0) return <DecisionTree title={data.title} nodes={nodes} />;
  return null;
}
