// The report's sources column: the doctrine works as links, then the
// decisions in one or more groups, numbered and coloured by their position
// in the report, folded to the first rows until "Tümünü göster".
import { memo, useState } from "react";

import { resolveJournalUrl } from "../../readers/journalUrl";
import type { DecisionItem } from "../items";
import { sourceColour, sourceLines } from "./analysisText";

type Rec = Record<string, unknown>;
const s = (v: unknown) => (typeof v === "string" ? v : "");

export interface SourceGroup {
  label: string;
  items: readonly DecisionItem[];
  // The number of the group's first row in the report.
  start: number;
  // A row's own second line, where the screen words it differently.
  line?: (d: DecisionItem) => [string, string];
}

function workLine(a: Rec): string {
  const authors = Array.isArray(a.authors) ? a.authors.map(s).filter(Boolean) : [];
  const first = authors.length ? `${authors[0]}${authors.length > 1 ? " vd." : ""}` : "";
  return [first, s(a.date).slice(0, 4), s(a.title)].filter(Boolean).join(" · ");
}

const Row = memo(function Row({ item, n, active, onPick, line }: { item: DecisionItem; n: number; active: boolean; onPick: (item: DecisionItem, index: number) => void; line: (d: DecisionItem) => [string, string] }) {
  const [name, second] = line(item);
  return (
    <li>
      <button type="button" aria-pressed={active} onClick={() => onPick(item, n - 1)} className={`flex w-full items-start gap-2 rounded-md px-2 py-1.5 text-left text-xs hover:bg-(--zelt-hover) ${active ? "bg-(--color-accent-soft)" : ""}`} data-source-row={n}>
        <span className="w-5 shrink-0 text-right text-(--zelt-label)">{n}</span>
        <span className="mt-1 h-2 w-2 shrink-0 rounded-full" style={{ background: sourceColour(n - 1) }} aria-hidden="true" />
        <span className="min-w-0">
          <span className="block truncate font-medium">{name}</span>
          {second && <span className="block truncate text-(--zelt-label)">{second}</span>}
        </span>
      </button>
    </li>
  );
});

export function SourcesColumn({ groups, perGroup, foldAbove, articles = [], selected, onPick }: { groups: SourceGroup[]; perGroup: number; foldAbove: number; articles?: readonly Rec[]; selected: number | null; onPick: (item: DecisionItem, index: number) => void }) {
  const [all, setAll] = useState(false);
  const total = groups.reduce((n, g) => n + g.items.length, 0);
  return (
    <nav className="flex flex-col gap-4 p-3" aria-label="Kaynaklar" data-sources-column>
      {articles.length > 0 && (
        <section>
          <h3 className="mb-1 text-xs font-semibold">Doktrin ({articles.length})</h3>
          <ul className="flex list-none flex-col gap-1 text-xs">
            {articles.map((a, i) => {
              const href = resolveJournalUrl(s(a.pdf_url) || s(a.url));
              return (
                <li key={i}>
                  <a href={/^https?:\/\//i.test(href) ? href : undefined} target="_blank" rel="noopener noreferrer" className="text-(--color-accent) hover:underline">
                    {workLine(a)}
                  </a>
                </li>
              );
            })}
          </ul>
        </section>
      )}
      {groups.map((g) => (
        <section key={g.label}>
          <h3 className="mb-1 text-xs font-semibold">
            {g.label} ({g.items.length})
          </h3>
          <ol className="flex list-none flex-col">
            {(all ? g.items : g.items.slice(0, perGroup)).map((d, i) => (
              <Row key={g.start + i} item={d} n={g.start + i} active={selected === g.start + i - 1} onPick={onPick} line={g.line ?? sourceLines} />
            ))}
          </ol>
        </section>
      ))}
      {total > foldAbove && (
        <button type="button" className="self-start text-xs text-(--color-accent)" onClick={() => setAll((a) => !a)} data-sources-toggle>
          {all ? "Daralt" : `Tümünü göster (${total})`}
        </button>
      )}
    </nav>
  );
}
