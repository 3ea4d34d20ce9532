// The three columns of a research report: the sources, the report itself
// (one text or two tabbed sections) and the opened decision.
import { Suspense, useState, type ReactNode } from "react";

import { ReportContent } from "../../readers/lazy";
import type { DecisionItem } from "../items";
import { ReportOpeningSkeleton } from "../pickers/CollectionPicker";
import { DecisionDetail, type DecisionDetailProps } from "../decision/DecisionDetail";
import { courtOf } from "../decision/decisionText";
import type { useDecisionPane } from "./useDecisionPane";

type Rec = Record<string, unknown>;
type Pane = ReturnType<typeof useDecisionPane>;

export interface ReportSection {
  label: string;
  text: string;
}

export interface ReportPaneProps {
  header: ReactNode;
  sourcesColumn: ReactNode;
  heading: string;
  // Two sections show as tabs with the note; one shows under the heading.
  sections: ReportSection[];
  sources: readonly DecisionItem[];
  articles?: readonly Rec[];
  variant: "standart" | "ileri";
  pane: Pane;
  query: string;
  collectionOf: (d: DecisionItem) => string;
  detail?: Partial<DecisionDetailProps> | ((d: DecisionItem) => Partial<DecisionDetailProps>);
  footer?: ReactNode;
}

const EMPTY: readonly never[] = [];

export function ReportPane({ header, sourcesColumn, heading, sections, sources, articles = EMPTY, variant, pane, query, collectionOf, detail, footer }: ReportPaneProps) {
  const [tab, setTab] = useState(0);
  const [sourcesShown, setSourcesShown] = useState(false);
  const shown = sections[Math.min(tab, sections.length - 1)] ?? { label: heading, text: "" };
  const sel = pane.selected;
  const extra = typeof detail === "function" ? (sel ? detail(sel.item) : {}) : detail;
  return (
    <section className="flex h-full min-h-0 flex-col" data-report-result>
      <header className="flex flex-wrap items-center gap-2 border-b border-(--color-border) px-4 py-3">
        {header}
        <button type="button" className="rounded-lg border border-(--color-border) px-2 py-1 text-xs lg:hidden" aria-pressed={sourcesShown} onClick={() => setSourcesShown((o) => !o)}>
          Kaynaklar
        </button>
      </header>
      <div className="relative flex min-h-0 flex-1">
        <aside className={`${sourcesShown ? "absolute inset-0 z-10 block bg-(--color-background)" : "hidden"} min-h-0 overflow-y-auto border-r border-(--color-border) lg:static lg:block lg:w-[220px] lg:shrink-0`} onClick={() => setSourcesShown(false)}>
          {sourcesColumn}
        </aside>
        <div className={`min-h-0 flex-1 overflow-y-auto px-6 py-4 ${sel ? "hidden 2xl:block" : ""}`} data-report-scroll>
          {sections.length > 1 ? (
            <>
              <div className="mb-2 flex gap-1 border-b border-(--color-border)" role="tablist">
                {sections.map((s, i) => (
                  <button key={s.label} type="button" role="tab" aria-selected={i === tab} className={`px-3 py-1.5 text-sm ${i === tab ? "border-b-2 border-(--color-accent)" : "text-(--zelt-label)"}`} onClick={() => setTab(i)}>
                    {s.label}
                  </button>
                ))}
              </div>
              <p className="mb-3 text-xs text-(--zelt-label)">Bu rapor iki bölümden oluşur. İlgili başlığa tıklayarak içeriğe ulaşabilirsiniz.</p>
            </>
          ) : (
            <h2 className="mb-3 font-serif text-xl">{heading}</h2>
          )}
          <Suspense fallback={<ReportOpeningSkeleton />}>
            <ReportContent content={shown.text} sources={sources as unknown as readonly Rec[]} articles={articles} variant={variant} onCitationClick={(i, hl) => sources[i] && pane.toggle(sources[i], i, hl || " ")} />
          </Suspense>
          {footer}
        </div>
        {sel && (
          <div className="flex min-h-0 w-full flex-col border-l border-(--color-border) 2xl:w-[600px] 2xl:shrink-0">
            <DecisionDetail
              item={sel.item}
              collection={collectionOf(sel.item)}
              query={query}
              position={sel.index}
              total={sources.length}
              analysis={pane.analysisOf(sel.item)}
              analysing={pane.analysing(sel.item)}
              onAnalyse={(text) => void pane.analyse(sel.item, text, collectionOf(sel.item))}
              onSimilar={() => void pane.similar(sel.item, collectionOf(sel.item))}
              onClose={pane.close}
              highlight={sel.highlight.trim()}
              similarBusy={pane.similarBusy}
              heading={courtOf(collectionOf(sel.item)) || "Karar Detayı"}
              {...extra}
            />
          </div>
        )}
      </div>
    </section>
  );
}
