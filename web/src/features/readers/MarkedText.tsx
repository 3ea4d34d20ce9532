// One piece of decision text drawn with its marks.
import { memo, type ReactNode } from "react";

import { emphasisSpans, highlightIn, searchHits } from "./textMarks";

function Emphasised({ text }: { text: string }) {
  const spans = emphasisSpans(text);
  if (spans.length === 0) return <>{text}</>;
  const out: ReactNode[] = [];
  let at = 0;
  spans.forEach((s, i) => {
    if (s.start > at) out.push(text.slice(at, s.start));
    out.push(<strong key={i} className="case-caps">{text.slice(s.start, s.end)}</strong>);
    at = s.end;
  });
  if (at < text.length) out.push(text.slice(at));
  return <>{out}</>;
}

export interface MarkedTextProps {
  text: string;
  highlight?: string;
  term: string;
  // Number of the first search hit in this piece, in document order.
  firstHit: number;
  current: number;
}

export const MarkedText = memo(function MarkedText({ text, highlight, term, firstHit, current }: MarkedTextProps) {
  const hits = searchHits(text, term);
  if (hits.length > 0) {
    const out: ReactNode[] = [];
    let at = 0;
    hits.forEach((h, i) => {
      const n = firstHit + i;
      out.push(<Emphasised key={`t${i}`} text={text.slice(at, h.start)} />);
      out.push(
        <mark key={`m${i}`} className={n === current ? "case-search current" : "case-search"} data-search-hit={n}>
          {text.slice(h.start, h.end)}
        </mark>,
      );
      at = h.end;
    });
    out.push(<Emphasised key="rest" text={text.slice(at)} />);
    return <>{out}</>;
  }
  const mark = highlightIn(text, highlight);
  if (mark === "whole") {
    return (
      <mark className="case-highlight whole" data-hl-mark="">
        <Emphasised text={text} />
      </mark>
    );
  }
  if (mark) {
    return (
      <>
        <Emphasised text={text.slice(0, mark.start)} />
        <mark className="case-highlight" data-hl-mark="">
          {text.slice(mark.start, mark.end)}
        </mark>
        <Emphasised text={text.slice(mark.end)} />
      </>
    );
  }
  return <Emphasised text={text} />;
});
