// The list of found decisions: one row per decision with its court, title,
// numbers, date, outcome and violated articles, and unless compact, its AI
// summary beside it.
import { memo, useState } from "react";

import { swissCourtLabel } from "../../readers/courtLabels";
import type { DecisionItem } from "../items";
import { institutionLabel } from "../pickers/institutions";
import { outcomeClass, outcomeKey, shortCourtName, shouldShowSonuc } from "./rules";

export function rowTitle(item: DecisionItem, collection: string): string {
  if (collection === "regulatory" || item.kurum) return institutionLabel(item.kurum);
  if (collection === "swiss") return swissCourtLabel(item.court || item.daire);
  if (item.court && item.court !== "BGH") return item.daire && item.daire !== item.court ? `${item.court} · ${item.daire}` : item.court;
  return item.daire || item.court || "N/A";
}

function CopySummary({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  return (
    <button
      type="button"
      title="Özeti kopyala"
      className="text-xs text-(--zelt-label) hover:text-(--color-foreground)"
      onClick={(e) => {
        e.stopPropagation();
        void navigator.clipboard?.writeText(text).then(() => {
          setCopied(true);
          setTimeout(() => setCopied(false), 1500);
        });
      }}
    >
      {copied ? "Kopyalandı" : "Kopyala"}
    </button>
  );
}

const Row = memo(function Row({ item, index, selected, onSelect, compact, collection }: { item: DecisionItem; index: number; selected: boolean; onSelect: (item: DecisionItem) => void; compact: boolean; collection: string }) {
  const col = item.source_collection || collection;
  const institution = col === "regulatory" || !!item.kurum;
  const name = item.dava_adi.replace(/^(?:CASE OF|AFFAIRE)\s+/i, "");
  const ihlal = item.ihlal ? item.ihlal.split(";").map((s) => s.trim()).filter(Boolean).slice(0, 3) : [];
  const select = (e: React.SyntheticEvent<HTMLElement>) => {
    const sel = window.getSelection?.();
    if (sel && !sel.isCollapsed && sel.anchorNode && e.currentTarget.contains(sel.anchorNode)) return;
    onSelect(item);
  };
  return (
    <li
      role="button"
      tabIndex={0}
      aria-current={selected || undefined}
      data-result-row={item.id}
      onClick={select}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          onSelect(item);
        }
      }}
      className={`flex cursor-pointer gap-3 border-b border-(--color-border) px-3 py-3 text-sm hover:bg-(--zelt-hover) ${selected ? "bg-(--zelt-row-active)" : ""}`}
    >
      <span className="w-6 shrink-0 text-right text-xs text-(--zelt-label)">{index + 1}</span>
      <div className="flex min-w-0 flex-1 flex-col gap-0.5">
        <div className="flex flex-wrap items-center gap-1.5">
          {shortCourtName(col) && <span className="rounded bg-(--zelt-tile) px-1.5 text-[11px] text-(--zelt-label)">{shortCourtName(col)}</span>}
          <span className="font-medium">{rowTitle(item, col)}</span>
        </div>
        {name && <div className="truncate">{name}</div>}
        {institution && item.baslik && <div className="line-clamp-2 text-xs">{item.baslik}</div>}
        <div className="flex flex-wrap items-center gap-2 text-xs text-(--zelt-label)">
          <span>{institution ? `Karar No: ${item.karar_no}` : `${item.esas_no}${item.karar_no ? ` / ${item.karar_no}` : ""}`}</span>
          <span>{item.tarih || "—"}</span>
          {shouldShowSonuc(item.sonuc, col) && <span className={`rounded px-1.5 ${outcomeClass(outcomeKey(item.sonuc))}`}>{item.sonuc}</span>}
          {ihlal.length > 0 && <span>m. {ihlal.join(", ")}</span>}
        </div>
      </div>
      {!compact && (
        <div className="hidden w-[45%] shrink-0 flex-col gap-1 md:flex">
          <div className="flex items-center justify-between text-[11px] text-(--zelt-label)">
            <span>AI Özeti</span>
            {item.summary && <CopySummary text={item.summary} />}
          </div>
          <p className="line-clamp-6 text-xs leading-relaxed select-text">{item.summary}</p>
          <span className="text-[11px] text-(--color-accent)">Detaylı AI incelemesi için tıklayın →</span>
        </div>
      )}
    </li>
  );
});

export function ResultsList({ results, selectedId, onSelect, compact = false, collection = "" }: { results: DecisionItem[]; selectedId?: string | null; onSelect: (item: DecisionItem) => void; compact?: boolean; collection?: string }) {
  if (results.length === 0) return <div className="p-8 text-center text-sm text-(--zelt-label)">Sonuç bulunamadı</div>;
  return (
    <div data-results-list>
      <ol className="list-none">
        {results.map((item, i) => (
          <Row key={`${item.id}-${i}`} item={item} index={i} selected={selectedId === item.id} onSelect={onSelect} compact={compact} collection={collection} />
        ))}
      </ol>
      <div className="px-3 py-2 text-xs text-(--zelt-label)">Toplam {results.length} sonuç</div>
    </div>
  );
}
