// One tab's PDF view: the pages stacked at one size, drawn only near the
// visible area, with zoom, page jump, outline, search, printed-page jumps
// and quoting a selection into the chat.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";

import { openExternalUrl } from "../../services/opener";
import { Spinner } from "../../ui/Spinner";
import { useDocTabsStore, type DocTab } from "./docTabs";
import { currentPageAt, PAGE_GAP, quoteLabel, quoteText, zoomStep } from "./pageText";
import { PdfPage } from "./PdfPage";
import { usePdfDocument, destinationPage, type LoadedPdf } from "./usePdfDocument";
import { useDocSearch } from "./useDocSearch";
import { OutlineList, SearchBar, ViewerToolbar } from "./ViewerParts";
import "./docs.css";

export const INSERT_EVENT = "zelt:insert";
const RENDER_MARGIN = 1200;
const FLASH_MS = 1600;
const NOT_FOUND_MS = 2500;

const openOutside = (url: string) => void openExternalUrl(url).catch(() => {});

export function PdfDocumentView({ tab }: { tab: DocTab }) {
  const load = usePdfDocument(tab.url);
  if (load.state === "loading")
    return (
      <div className="doc-status">
        <Spinner label="Belge indiriliyor…" />
        <p>Belge indiriliyor…</p>
      </div>
    );
  if (load.state === "error")
    return (
      <div className="doc-status" role="alert">
        <p>{`Belge burada açılamadı (${load.error}).`}</p>
        <button type="button" onClick={() => openOutside(tab.url)}>
          Tarayıcıda aç
        </button>
      </div>
    );
  return <LoadedView tab={tab} pdf={load} />;
}

function LoadedView({ tab, pdf }: { tab: DocTab; pdf: LoadedPdf }) {
  const { doc, count, aspect, outline, pages, resolver } = pdf;
  const setLastPage = useDocTabsStore((s) => s.setLastPage);
  const root = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const searchInput = useRef<HTMLInputElement>(null);
  const [panelWidth, setPanelWidth] = useState(0);
  const [zoom, setZoom] = useState(1);
  const [view, setView] = useState({ top: 0, height: 0 });
  const [current, setCurrent] = useState(1);
  const [flash, setFlash] = useState<number | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [outlineOpen, setOutlineOpen] = useState(false);
  const [searchOpen, setSearchOpen] = useState(false);
  const [quote, setQuote] = useState<{ left: number; top: number; page: number; text: string } | null>(null);
  const offset = useRef<number | null>(null);
  const hovered = useRef(false);
  const currentRef = useRef(1);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);

  const baseWidth = Math.max(240, panelWidth - 32);
  const pageWidth = Math.round(baseWidth * zoom);
  const pageHeight = Math.round(pageWidth * aspect);
  const stride = pageHeight + PAGE_GAP;

  useLayoutEffect(() => {
    const el = root.current;
    if (!el) return;
    setPanelWidth(el.clientWidth);
    const observer = new ResizeObserver(() => setPanelWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  const later = (fn: () => void, ms: number) => timers.current.push(setTimeout(fn, ms));

  const scrollTo = useCallback(
    (page: number, withFlash = false) => {
      const n = Math.min(Math.max(Math.round(page), 1), count);
      if (scroller.current) scroller.current.scrollTop = (n - 1) * stride;
      if (withFlash) {
        setFlash(n);
        later(() => setFlash((f) => (f === n ? null : f)), FLASH_MS);
      }
    },
    [count, stride],
  );

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    setView({ top: el.scrollTop, height: el.clientHeight });
    const n = currentPageAt(el.scrollTop, el.clientHeight, pageHeight, count);
    if (n !== currentRef.current) {
      currentRef.current = n;
      setCurrent(n);
      setLastPage(tab.id, n);
    }
  };

  // After a zoom (or the first layout) the view returns to the page that
  // was current.
  useLayoutEffect(() => {
    if (panelWidth > 0) scrollTo(currentRef.current);
    onScroll();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [stride, panelWidth > 0]);

  // Jump on open: to the tab's page, and to a printed page when one is given.
  useEffect(() => {
    if (panelWidth <= 0) return;
    const target = Math.min(tab.page, count);
    scrollTo(target);
    const printed = tab.printed;
    if (printed === undefined) return;
    let alive = true;
    setNotice(`s. ${printed} aranıyor…`);
    const hints = offset.current !== null ? [printed + offset.current, tab.page] : [tab.page];
    void resolver.resolve(printed, hints).then((found) => {
      if (!alive) return;
      if (found === null) {
        setNotice(`s. ${printed} bulunamadı`);
        later(() => setNotice((n) => (n === `s. ${printed} bulunamadı` ? null : n)), NOT_FOUND_MS);
        return;
      }
      offset.current = found - printed;
      scrollTo(found, true);
      setNotice(null);
    });
    return () => {
      alive = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tab.page, tab.printed, tab.jump, panelWidth > 0]);

  const search = useDocSearch(pages, () => currentRef.current, scrollTo);
  const openSearch = useCallback(() => {
    setSearchOpen(true);
    requestAnimationFrame(() => searchInput.current?.select());
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.metaKey || e.ctrlKey) || e.altKey) return;
      if (e.key === "f" || e.key === "F") {
        e.preventDefault();
        openSearch();
      } else if (hovered.current && (e.key === "=" || e.key === "+" || e.key === "-")) {
        e.preventDefault();
        setZoom((z) => zoomStep(z, e.key === "-" ? -1 : 1));
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [openSearch]);

  const onMouseUp = () => {
    const selection = window.getSelection();
    const text = selection?.toString() ?? "";
    const box = root.current;
    if (!selection || selection.rangeCount === 0 || !text.trim() || !box) return setQuote(null);
    const anchor = selection.anchorNode instanceof Element ? selection.anchorNode : selection.anchorNode?.parentElement;
    const pageEl = anchor?.closest<HTMLElement>("[data-page]");
    if (!pageEl || !box.contains(pageEl)) return setQuote(null);
    const rect = selection.getRangeAt(0).getBoundingClientRect();
    const frame = box.getBoundingClientRect();
    setQuote({
      left: Math.max(0, Math.min(rect.left - frame.left, frame.width - 170)),
      top: rect.bottom - frame.top + 6,
      page: Number(pageEl.dataset.page),
      text,
    });
  };

  const sendQuote = async () => {
    if (!quote) return;
    let edges: ReadonlySet<number> = new Set();
    try {
      edges = (await pages.get(quote.page)).edges;
    } catch {
      // Without the page's text the PDF page number labels the quote.
    }
    const detail = quoteText(quote.text, tab.title, quoteLabel(quote.page, offset.current, edges));
    window.dispatchEvent(new CustomEvent(INSERT_EVENT, { detail }));
    window.getSelection()?.removeAllRanges();
    setQuote(null);
  };

  const first = Math.max(1, Math.floor((view.top - RENDER_MARGIN) / stride) + 1);
  const last = Math.min(count, Math.floor((view.top + view.height + RENDER_MARGIN) / stride) + 1);
  const shown: number[] = [];
  for (let p = first; p <= Math.max(last, Math.min(3, count)); p++) shown.push(p);

  return (
    <div
      ref={root}
      className="doc-viewer"
      onMouseEnter={() => (hovered.current = true)}
      onMouseLeave={() => (hovered.current = false)}
    >
      <ViewerToolbar
        zoom={zoom}
        onZoom={(d) => setZoom((z) => (d === 0 ? 1 : zoomStep(z, d)))}
        page={current}
        count={count}
        onPage={(n) => scrollTo(n)}
        hasOutline={outline.length > 0}
        onOutline={() => setOutlineOpen((o) => !o)}
        onSearch={openSearch}
        onBrowser={() => openOutside(tab.url)}
      />
      {searchOpen && (
        <SearchBar
          inputRef={searchInput}
          busy={search.busy}
          counter={search.counter}
          onSubmit={search.submit}
          onMove={search.move}
          onClose={() => {
            search.clear();
            setSearchOpen(false);
          }}
        />
      )}
      {notice && (
        <p className="doc-notice" role="status">
          {notice}
        </p>
      )}
      <div className="doc-body">
        {outlineOpen && (
          <OutlineList
            entries={outline}
            onChoose={(entry) => void destinationPage(doc, entry.dest).then((p) => p !== null && scrollTo(p, true))}
          />
        )}
        <div ref={scroller} className="doc-scroll" onScroll={onScroll} onMouseUp={onMouseUp}>
          <div className="doc-pages" style={{ height: count * stride - PAGE_GAP, width: pageWidth }}>
            {panelWidth > 0 &&
              shown.map((p) => (
                <PdfPage
                  key={p}
                  doc={doc}
                  page={p}
                  width={pageWidth}
                  height={pageHeight}
                  top={(p - 1) * stride}
                  draw
                  flash={flash === p}
                  markKey={search.key}
                />
              ))}
          </div>
        </div>
      </div>
      {quote && (
        <button
          type="button"
          className="doc-quote"
          style={{ left: quote.left, top: quote.top }}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => void sendQuote()}
        >
          Sohbete alıntıla
        </button>
      )}
    </div>
  );
}
