// A research report as the service wrote it: marks turned into links,
// markdown with GFM and raw HTML (sanitised), notices, diagrams, and the
// advanced engine's section layout. The text processing and the markdown
// tree are memoised on their inputs, so a re-render with the same report
// costs next to nothing.
import { Fragment, memo, useMemo, useRef } from "react";
import Markdown from "react-markdown";
import rehypeRaw from "rehype-raw";
import rehypeSanitize from "rehype-sanitize";

import { gfmPlugins } from "../chat/markdownGfm";
import { extractCitationChips, splitAdvancedReport, type AdvancedReport } from "./advancedReport";
import { buildArticleIndex, type ArticleIndex, type ArticleWork } from "./articleIndex";
import { linkCitations, type CaseSource } from "./linkCitations";
import { AcademicNotice, PrecedentNotice } from "./Notices";
import { splitPrecedent } from "./precedent";
import { reportBlocks } from "./reportBlocks";
import { ReportContext, type ReportContextValue } from "./reportContext";
import { reportComponents } from "./reportOverrides";
import { reportSchema } from "./sanitizeSchema";

export interface ReportContentProps {
  content: string;
  isStreaming?: boolean;
  onCitationClick?: (index: number, highlight: string) => void;
  sources?: readonly CaseSource[];
  articles?: readonly ArticleWork[];
  academicNotice?: boolean;
  variant?: "standart" | "ileri";
}

const EMPTY: readonly never[] = [];
const rehypePlugins = [rehypeRaw, [rehypeSanitize, reportSchema]] as const;

const MarkdownBlock = memo(function MarkdownBlock({ text }: { text: string }) {
  return (
    <Markdown remarkPlugins={gfmPlugins(text)} rehypePlugins={rehypePlugins as never} components={reportComponents}>
      {text}
    </Markdown>
  );
});

// A text rendered block by block: a long report is parsed in pieces that a
// deferred render can spread over several frames, and a block whose text
// did not change is not parsed again.
const MarkdownText = memo(function MarkdownText({ text }: { text: string }) {
  const blocks = useMemo(() => reportBlocks(text), [text]);
  return blocks.map((block, i) => (
    // The line break between blocks is the one the whole text's rendering
    // puts between its top-level elements.
    <Fragment key={i}>
      {i > 0 && "\n"}
      <MarkdownBlock text={block} />
    </Fragment>
  ));
});

// One piece of the advanced layout: linked, then rendered on its own.
const LinkedPiece = memo(function LinkedPiece({ text, index, sources }: { text: string; index: ArticleIndex; sources: readonly CaseSource[] }) {
  const linked = useMemo(() => linkCitations(text, index, sources), [text, index, sources]);
  return <MarkdownText text={linked} />;
});

function AdvancedLayout({ report, index, sources }: { report: AdvancedReport; index: ArticleIndex; sources: readonly CaseSource[] }) {
  const piece = (text: string) => (text.trim() ? <LinkedPiece text={text} index={index} sources={sources} /> : null);
  return (
    <>
      {piece(report.intro)}
      {report.sections.map((s, i) => (
        <section key={i} className={s.tur ? `ir-bolum ir-${s.tur}` : "ir-bolum"}>
          <h2>
            {s.no && <span className="ir-no">{s.no}</span>}
            {s.baslik}
          </h2>
          {piece(s.on)}
          {s.altlar.map((a, j) => (
            <div key={j} className="ir-kutu">
              <h3>
                {a.harf && <span className="ir-harf">{a.harf}</span>}
                {a.baslik}
              </h3>
              {a.satirlar.map((row, k) => (
                <div key={k} className="ir-satir">
                  {piece(row)}
                </div>
              ))}
            </div>
          ))}
        </section>
      ))}
    </>
  );
}

export const ReportContent = memo(function ReportContent({
  content,
  isStreaming = false,
  onCitationClick,
  sources = EMPTY,
  articles = EMPTY,
  academicNotice = false,
  variant = "standart",
}: ReportContentProps) {
  // The handler is read through a ref: a screen that passes a new function on
  // every render does not make the report rebuild.
  const handlerRef = useRef(onCitationClick);
  handlerRef.current = onCitationClick;
  const hasHandler = !!onCitationClick;

  const index = useMemo(() => buildArticleIndex(articles), [articles]);
  const precedent = useMemo(() => splitPrecedent(content, isStreaming), [content, isStreaming]);
  const advanced = variant === "ileri" && !isStreaming;
  const layout = useMemo(() => {
    if (advanced) {
      const { text, chips } = extractCitationChips(precedent.body);
      return { chips, report: splitAdvancedReport(text), processed: "" };
    }
    return { chips: EMPTY, report: null, processed: precedent.body ? linkCitations(precedent.body, index, sources) : "" };
  }, [advanced, precedent.body, index, sources]);

  const context = useMemo<ReportContextValue>(
    () => ({
      isStreaming,
      sources,
      chips: layout.chips,
      onCitationClick: hasHandler ? (i, hl) => handlerRef.current?.(i, hl) : null,
    }),
    [isStreaming, sources, layout.chips, hasHandler],
  );

  if (!content) {
    return isStreaming ? (
      <div className="report-pending">
        <span className="spinner" aria-hidden="true" /> Analiz hazırlanıyor...
      </div>
    ) : (
      <div className="report-empty">Bu bölüm henüz yüklenmedi...</div>
    );
  }

  return (
    <ReportContext.Provider value={context}>
      {layout.report ? (
        <div className="answer-content ileri-rapor" lang="tr">
          {precedent.level && <PrecedentNotice level={precedent.level} reason={precedent.reason} advanced />}
          <AdvancedLayout report={layout.report} index={index} sources={sources} />
        </div>
      ) : (
        <div className={isStreaming ? "answer-content streaming-cursor" : "answer-content"}>
          {academicNotice && !isStreaming && <AcademicNotice />}
          {precedent.level && <PrecedentNotice level={precedent.level} reason={precedent.reason} />}
          <MarkdownText text={layout.processed} />
        </div>
      )}
    </ReportContext.Provider>
  );
});
