// Components that take the place of the report's markdown elements: the
// generated link elements, diagram blocks and tables written inline in a
// paragraph. They read the report's sources and handler from context, so the
// parsed markdown is reused when only those change.
import { Children, isValidElement, useContext, type ReactNode } from "react";
import type { Components } from "react-markdown";

import { CitationChip } from "./CitationChip";
import { DiagramRenderer } from "./DiagramRenderer";
import { parseDiagramJson, tableInParagraph } from "./diagramJson";
import { chipIndex, markerNumber, ReportContext } from "./reportContext";
import { findSourceIndex, isHttpUrl } from "./text";

const DIAGRAM_CLASS = /\blanguage-(?:diagram|json)\b/;

function textOf(node: ReactNode): string {
  let out = "";
  Children.forEach(node, (child) => {
    if (typeof child === "string" || typeof child === "number") out += child;
    else if (isValidElement<{ children?: ReactNode }>(child)) out += textOf(child.props.children);
  });
  return out;
}

function CiteLink({ idx, hl }: { idx: string | undefined; hl: string }) {
  const { sources, onCitationClick } = useContext(ReportContext);
  const n = markerNumber(idx);
  if (n === null) return hl ? <span>{hl}</span> : null;
  // A marker past the report's sources stays as the text it is.
  if (n > sources.length && (sources.length > 0 || onCitationClick)) return <span className="cite-ref">{hl}[{n}]</span>;
  const open = onCitationClick ? () => onCitationClick(n - 1, hl) : undefined;
  return (
    <span
      className={open ? "cite-ref clickable" : "cite-ref"}
      role={open ? "link" : undefined}
      tabIndex={open ? 0 : undefined}
      title={`Kaynak ${n} - tıkla`}
      onClick={open}
      onKeyDown={open && ((e) => e.key === "Enter" && open())}
    >
      {hl && <span className="cite-passage">{hl}</span>}
      <sup className="cite-num">[{n}]</sup>
    </span>
  );
}

function CaseReadLink({ esas }: { esas: string | undefined }) {
  const { sources, onCitationClick } = useContext(ReportContext);
  if (!onCitationClick || sources.length === 0 || !esas) return null;
  const at = findSourceIndex(sources, esas);
  if (at < 0) return null;
  return (
    <button type="button" className="case-read-btn" onClick={() => onCitationClick(at, "")}>
      Oku
    </button>
  );
}

function Chip({ k }: { k: string | undefined }) {
  const { chips } = useContext(ReportContext);
  const i = chipIndex(k, chips.length);
  return i === null ? null : <CitationChip chip={chips[i]} />;
}

function DiagramCode({ className, children }: { className?: string; children?: ReactNode }) {
  const { isStreaming } = useContext(ReportContext);
  if (isStreaming) return <div className="diagram-pending">Tablo oluşturuluyor...</div>;
  const data = parseDiagramJson(textOf(children).replace(/\n$/, ""));
  if (data) return <DiagramRenderer data={data} />;
  return <code className={className}>{children}</code>;
}

function Paragraph({ children }: { children?: ReactNode }) {
  const table = tableInParagraph(textOf(children));
  if (!table) return <p>{children}</p>;
  return (
    <>
      {table.before.trim() && <p>{table.before}</p>}
      <DiagramRenderer data={table.data} />
      {table.after !== null && table.after.trim() && <p>{table.after}</p>}
    </>
  );
}

type Props = Record<string, unknown> & { children?: ReactNode; className?: string };

export const reportComponents: Components = {
  code({ className, children }) {
    if (className && DIAGRAM_CLASS.test(className)) return <DiagramCode className={className}>{children}</DiagramCode>;
    return <code className={className}>{children}</code>;
  },
  pre({ children }) {
    const first = Children.toArray(children)[0];
    if (isValidElement<Props>(first) && DIAGRAM_CLASS.test(String(first.props.className ?? ""))) return <>{children}</>;
    return <pre className="report-pre">{children}</pre>;
  },
  p({ children }) {
    return <Paragraph>{children}</Paragraph>;
  },
  span(props) {
    const p = props as Props;
    const cls = String(p.className ?? "");
    if (cls === "cite-link") return <CiteLink idx={p["data-idx"] as string | undefined} hl={String(p["data-hl"] ?? "")} />;
    if (cls === "case-read-link") return <CaseReadLink esas={p["data-esas"] as string | undefined} />;
    if (cls === "kchip") return <Chip k={p["data-k"] as string | undefined} />;
    return (
      <span className={p.className} title={p.title as string | undefined}>
        {p.children}
      </span>
    );
  },
  a(props) {
    const p = props as Props;
    const href = typeof p.href === "string" ? p.href.trim() : "";
    if (!isHttpUrl(href)) return <span className={p.className}>{p.children}</span>;
    return (
      <a
        href={href}
        target="_blank"
        rel="noopener noreferrer"
        className={p.className}
        title={p.title as string | undefined}
        data-author={p["data-author"] as string | undefined}
        data-page={p["data-page"] as string | undefined}
      >
        {p.children}
      </a>
    );
  },
};
