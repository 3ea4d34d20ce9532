// The statistics column beside a result list: outcomes, chambers and years,
// each entry a filter of the list.
import { useMemo } from "react";

import type { DecisionItem } from "../items";
import { outcomeDot, outcomeKey, shortChamber, shouldShowSonuc } from "./rules";

export interface ResultFilters {
  sonuc?: string;
  daire?: string;
  yil?: number;
}

type Key = keyof ResultFilters;

export function statsOf(results: DecisionItem[], collection: string) {
  const outcomes = new Map<string, number>();
  const chambers = new Map<string, number>();
  const years = new Map<number, number>();
  for (const r of results) {
    if (shouldShowSonuc(r.sonuc, r.source_collection || collection)) {
      const k = outcomeKey(r.sonuc);
      outcomes.set(k, (outcomes.get(k) ?? 0) + 1);
    }
    const d = r.daire || "Bilinmiyor";
    chambers.set(d, (chambers.get(d) ?? 0) + 1);
    if (r.yil) years.set(r.yil, (years.get(r.yil) ?? 0) + 1);
  }
  return {
    outcomes: [...outcomes].sort((a, b) => b[1] - a[1]),
    chambers: [...chambers].sort((a, b) => b[1] - a[1]).slice(0, 6),
    years: [...years].sort((a, b) => b[0] - a[0]).slice(0, 8),
  };
}

export function StatsPanel({ results, totalCount, filters, onFilterChange, collection = "" }: { results: DecisionItem[]; totalCount?: number; filters: ResultFilters; onFilterChange: (f: ResultFilters) => void; collection?: string }) {
  const stats = useMemo(() => statsOf(results, collection), [results, collection]);
  if (results.length === 0) return null;
  const toggle = <K extends Key>(key: K, value: ResultFilters[K]) => {
    const next = { ...filters };
    if (next[key] === value) delete next[key];
    else next[key] = value;
    onFilterChange(next);
  };
  const drop = (key: Key) => {
    const next = { ...filters };
    delete next[key];
    onFilterChange(next);
  };
  const active = (Object.keys(filters) as Key[]).filter((k) => filters[k] !== undefined);
  const maxYear = Math.max(1, ...stats.years.map(([, n]) => n));
  const entry = "flex w-full items-center gap-2 rounded px-1.5 py-0.5 text-left text-xs hover:bg-(--zelt-hover)";
  return (
    <aside className="flex flex-col gap-4 text-xs" data-stats-panel>
      <div>
        <div className="text-2xl font-semibold">{totalCount ?? results.length}</div>
        <div className="text-(--zelt-label)">toplam sonuç</div>
      </div>
      {active.length > 0 && (
        <div className="flex flex-wrap gap-1">
          {active.map((k) => (
            <button key={k} type="button" className="rounded-full bg-(--color-accent-soft) px-2 py-0.5" onClick={() => drop(k)} data-filter-chip={k}>
              {k === "daire" ? shortChamber(String(filters[k])) : String(filters[k])} ×
            </button>
          ))}
          <button type="button" className="text-(--zelt-label) underline" onClick={() => onFilterChange({})}>
            Temizle
          </button>
        </div>
      )}
      {stats.outcomes.length > 0 && (
        <section>
          <h3 className="mb-1 font-medium">Karar Sonucu</h3>
          {stats.outcomes.map(([k, n]) => (
            <button key={k} type="button" aria-pressed={filters.sonuc === k} className={`${entry} ${filters.sonuc === k ? "bg-(--color-accent-soft)" : ""}`} onClick={() => toggle("sonuc", k)} data-stat-sonuc={k}>
              <span className={`h-2 w-2 rounded-full ${outcomeDot(k)}`} />
              <span className="flex-1 capitalize">{k}</span>
              <span>{n}</span>
              <span className="w-9 text-right text-(--zelt-label)">{Math.round((n / results.length) * 100)}%</span>
            </button>
          ))}
        </section>
      )}
      <section>
        <h3 className="mb-1 font-medium">Daireler</h3>
        {stats.chambers.map(([d, n]) => (
          <button key={d} type="button" aria-pressed={filters.daire === d} className={`${entry} ${filters.daire === d ? "bg-(--color-accent-soft)" : ""}`} onClick={() => toggle("daire", d)} data-stat-daire={d}>
            <span className="flex-1 truncate">{shortChamber(d)}</span>
            <span>{n}</span>
          </button>
        ))}
      </section>
      {stats.years.length > 0 && (
        <section>
          <h3 className="mb-1 font-medium">Yıllara Göre</h3>
          {stats.years.map(([y, n]) => (
            <button key={y} type="button" aria-pressed={filters.yil === y} className={`${entry} ${filters.yil === y ? "bg-(--color-accent-soft)" : ""}`} onClick={() => toggle("yil", y)} data-stat-yil={y}>
              <span className="w-10">{y}</span>
              <span className="h-1.5 flex-1 rounded bg-(--zelt-tile)">
                <span className="block h-1.5 rounded bg-(--color-accent)" style={{ width: `${(n / maxYear) * 100}%` }} />
              </span>
              <span className="w-6 text-right">{n}</span>
            </button>
          ))}
        </section>
      )}
    </aside>
  );
}
