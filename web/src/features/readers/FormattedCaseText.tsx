// The full text of a decision: structured or in sentence groups, with the
// passage the reader came for marked, search, quotation copy and, for
// foreign decisions, the dictionary.
import { useCallback, useEffect, useImperativeHandle, useMemo, useRef, useState, type Ref } from "react";

import { parseCaseText, sentenceGroups, type CaseSegment } from "./caseText";
import { caseCitation, DICTIONARY_COLLECTIONS, type DecisionMeta } from "./courtLabels";
import { enterCaseView } from "./bodyFlag";
import { DictionaryPopup } from "./DictionaryPopup";
import { MarkedText } from "./MarkedText";
import { readersPorts } from "./ports";
import { SearchBar } from "./SearchBar";
import { useDictionaryLookup, useQuoteCopy } from "./selectionHooks";
import { searchHits } from "./textMarks";

export interface FormattedCaseTextHandle {
  openSearch: () => void;
}

export interface FormattedCaseTextProps {
  text: string;
  highlight?: string;
  collection?: string;
  caseMeta?: DecisionMeta;
  stickySearchTop?: number;
  ref?: Ref<FormattedCaseTextHandle>;
}

type Layout = { structured: true; segments: CaseSegment[] } | { structured: false; groups: string[] };

// The searchable texts of a layout, in document order.
function piecesOf(layout: Layout): string[] {
  if (!layout.structured) return layout.groups;
  return layout.segments.flatMap((s) => (s.tur === "kunye" ? s.satirlar.map((r) => r.deger) : [s.metin]));
}

export function FormattedCaseText({ text, highlight, collection, caseMeta, stickySearchTop = 0, ref }: FormattedCaseTextProps) {
  const container = useRef<HTMLDivElement>(null);
  const [searchOpen, setSearchOpen] = useState(false);
  const [term, setTerm] = useState("");
  const [current, setCurrent] = useState(0);

  const layout = useMemo<Layout>(
    () => (readersPorts.isParagraphedText(text) ? { structured: true, segments: parseCaseText(text) } : { structured: false, groups: sentenceGroups(text) }),
    [text],
  );
  const pieces = useMemo(() => piecesOf(layout), [layout]);
  const activeTerm = searchOpen ? term : "";
  const firstHits = useMemo(() => {
    let n = 0;
    return pieces.map((p) => {
      const at = n;
      n += searchHits(p, activeTerm).length;
      return at;
    }).concat(n);
  }, [pieces, activeTerm]);
  const total = firstHits[firstHits.length - 1];

  useEffect(() => enterCaseView(), []);
  useEffect(() => setCurrent(0), [activeTerm, total]);

  const openSearch = useCallback(() => setSearchOpen(true), []);
  const closeSearch = useCallback(() => {
    setSearchOpen(false);
    setTerm("");
  }, []);
  useImperativeHandle(ref, () => ({ openSearch }), [openSearch]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.metaKey || e.ctrlKey) && e.key.toLowerCase() === "f") {
        e.preventDefault();
        openSearch();
      } else if (e.key === "Escape" && searchOpen) closeSearch();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [openSearch, closeSearch, searchOpen]);

  // The first marked passage is brought into view once the text has settled.
  useEffect(() => {
    if (!highlight) return;
    const t = setTimeout(() => container.current?.querySelector("[data-hl-mark]")?.scrollIntoView?.({ behavior: "smooth", block: "center" }), 300);
    return () => clearTimeout(t);
  }, [text, highlight]);

  useEffect(() => {
    if (total === 0) return;
    let inner = 0;
    const outer = requestAnimationFrame(() => {
      inner = requestAnimationFrame(() =>
        container.current?.querySelector(`[data-search-hit="${current}"]`)?.scrollIntoView?.({ behavior: "smooth", block: "center" }),
      );
    });
    return () => {
      cancelAnimationFrame(outer);
      cancelAnimationFrame(inner);
    };
  }, [current, total, activeTerm]);

  const quoteEnabled = !!(caseMeta?.daire || caseMeta?.esas_no || caseMeta?.dava_adi);
  const citation = useMemo(() => (caseMeta ? caseCitation(caseMeta, collection) : ""), [caseMeta, collection]);
  const quote = useQuoteCopy(container, quoteEnabled, citation);
  const dictEnabled = !!collection && DICTIONARY_COLLECTIONS.includes(collection);
  const dict = useDictionaryLookup(container, dictEnabled);
  const lang = collection === "aihm" || collection === "scotus" ? "en" : "de";

  if (!text) return <div className="case-text-loading">Karar metni yükleniyor...</div>;

  let piece = 0;
  const marked = (t: string) => {
    const i = piece++;
    return <MarkedText text={t} highlight={highlight} term={activeTerm} firstHit={firstHits[i]} current={current} />;
  };

  return (
    <div ref={container} className="case-text" onMouseUp={quote.onMouseUp} onDoubleClick={dict.onDoubleClick}>
      {searchOpen && (
        <SearchBar
          term={term}
          onTerm={setTerm}
          total={total}
          current={current}
          onMove={(step) => setCurrent((c) => (c + step + total) % total)}
          onClose={closeSearch}
          stickyTop={stickySearchTop}
        />
      )}
      {layout.structured ? (
        <div className="case-text-structured" lang="tr">
          {layout.segments.map((s, i) => {
            if (s.tur === "baslik") return <div key={i} className="case-title" data-piece="">{marked(s.metin)}</div>;
            if (s.tur === "bolum") {
              return (
                <h4 key={i} className="case-section" data-piece="">
                  <span className="case-section-no">{s.no}</span> {marked(s.metin)}
                </h4>
              );
            }
            if (s.tur === "kunye") {
              return (
                <dl key={i} className="case-kunye">
                  {s.satirlar.map((r, j) => (
                    <div key={j} className="case-kunye-row">
                      <dt>{r.etiket}</dt>
                      <dd data-piece="">{marked(r.deger)}</dd>
                    </div>
                  ))}
                </dl>
              );
            }
            return (
              <p key={i} className={s.hukum ? "case-paragraph hukum" : "case-paragraph"} data-piece="">
                {marked(s.metin)}
              </p>
            );
          })}
        </div>
      ) : (
        <div className="case-text-groups">
          {layout.groups.map((g, i) => (
            <p key={i} className="case-group" data-piece="">
              {marked(g)}
            </p>
          ))}
        </div>
      )}
      {quote.quote && (
        <button
          ref={quote.buttonRef}
          type="button"
          className={quote.copied ? "quote-button copied" : "quote-button"}
          style={{ top: quote.quote.top, left: quote.quote.left }}
          onMouseDown={(e) => e.preventDefault()}
          onClick={quote.copy}
        >
          {quote.copied ? "✓ Kopyalandı" : "❝ Alıntı Kopyala"}
        </button>
      )}
      {dict.target && (
        <DictionaryPopup word={dict.target.word} sentence={dict.target.sentence} lang={lang} position={dict.target.position} onClose={dict.close} />
      )}
    </div>
  );
}
