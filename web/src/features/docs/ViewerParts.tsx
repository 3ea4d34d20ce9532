// The viewer's controls: the toolbar (zoom, page field, outline, search,
// browser), the search bar and the outline list.
import { useEffect, useState, type RefObject } from "react";

import type { OutlineEntry } from "./usePdfDocument";

export interface ToolbarProps {
  zoom: number;
  onZoom: (direction: 1 | -1 | 0) => void;
  page: number;
  count: number | null;
  onPage: (page: number) => void;
  hasOutline: boolean;
  onOutline: () => void;
  onSearch: () => void;
  onBrowser: () => void;
}

export function ViewerToolbar({ zoom, onZoom, page, count, onPage, hasOutline, onOutline, onSearch, onBrowser }: ToolbarProps) {
  const [field, setField] = useState(String(page));
  useEffect(() => setField(String(page)), [page]);
  return (
    <div className="doc-toolbar">
      {hasOutline && (
        <button type="button" onClick={onOutline}>
          İçindekiler
        </button>
      )}
      <button type="button" title="Küçült (⌘−)" aria-label="Küçült" onClick={() => onZoom(-1)}>
        −
      </button>
      <button type="button" title="Genişliğe sığdır" onClick={() => onZoom(0)}>
        {"%" + Math.round(zoom * 100)}
      </button>
      <button type="button" title="Büyüt (⌘+)" aria-label="Büyüt" onClick={() => onZoom(1)}>
        +
      </button>
      <form
        className="doc-page-form"
        onSubmit={(e) => {
          e.preventDefault();
          const n = Number(field);
          if (field !== "" && Number.isFinite(n)) onPage(n);
        }}
      >
        <input
          aria-label="Sayfa"
          inputMode="numeric"
          value={field}
          onChange={(e) => setField(e.target.value.replace(/\D/g, ""))}
        />
        <span>{"/ " + (count ?? "…")}</span>
      </form>
      <button type="button" title="Belgede ara (⌘F)" aria-label="Belgede ara" onClick={onSearch}>
        Ara
      </button>
      <button type="button" onClick={onBrowser}>
        Tarayıcıda aç
      </button>
    </div>
  );
}

export interface SearchBarProps {
  inputRef: RefObject<HTMLInputElement | null>;
  busy: boolean;
  counter: string | null;
  onSubmit: (query: string) => void;
  onMove: (direction: 1 | -1) => void;
  onClose: () => void;
}

export function SearchBar({ inputRef, busy, counter, onSubmit, onMove, onClose }: SearchBarProps) {
  const [query, setQuery] = useState("");
  return (
    <form
      className="doc-search"
      role="search"
      onSubmit={(e) => {
        e.preventDefault();
        onSubmit(query);
      }}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          setQuery("");
          onClose();
        }
      }}
    >
      <input ref={inputRef} placeholder="Belgede ara…" aria-label="Belgede ara" value={query} onChange={(e) => setQuery(e.target.value)} />
      <span className="doc-search-count" role="status">
        {busy ? "aranıyor…" : (counter ?? "")}
      </span>
      <button type="button" onClick={() => onMove(-1)}>
        Önceki
      </button>
      <button type="button" onClick={() => onMove(1)}>
        Sonraki
      </button>
    </form>
  );
}

export function OutlineList({ entries, onChoose }: { entries: OutlineEntry[]; onChoose: (entry: OutlineEntry) => void }) {
  return (
    <nav className="doc-outline" aria-label="İçindekiler">
      {entries.map((entry, i) => (
        <button key={i} type="button" style={{ paddingLeft: 10 + 12 * entry.depth }} onClick={() => onChoose(entry)}>
          {entry.title}
        </button>
      ))}
    </nav>
  );
}
