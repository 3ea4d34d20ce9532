// Selection helpers of the decision text: the "Alıntı Kopyala" button under a
// selected passage and the dictionary on a double-clicked word.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";

import { sentenceAround } from "./caseText";

function selectionBox(container: HTMLElement): { text: string; top: number; left: number; width: number } | null {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return null;
  const range = sel.getRangeAt(0);
  if (!container.contains(range.commonAncestorContainer)) return null;
  const rect = typeof range.getBoundingClientRect === "function" ? range.getBoundingClientRect() : null;
  const box = container.getBoundingClientRect();
  return {
    text: sel.toString().trim(),
    top: (rect ? rect.bottom - box.top : 0) + container.scrollTop + 4,
    left: rect ? rect.left - box.left : 0,
    width: rect ? rect.width : 0,
  };
}

export interface QuoteButton {
  text: string;
  top: number;
  left: number;
}

export function useQuoteCopy(container: RefObject<HTMLElement | null>, enabled: boolean, citation: string) {
  const [quote, setQuote] = useState<QuoteButton | null>(null);
  const [copied, setCopied] = useState(false);
  const buttonRef = useRef<HTMLButtonElement>(null);

  const onMouseUp = useCallback(() => {
    if (!enabled) return;
    setTimeout(() => {
      const el = container.current;
      const s = el && selectionBox(el);
      if (!el || !s || s.text.length < 15) return;
      const left = Math.min(Math.max(0, s.left + s.width / 2 - 70), Math.max(0, el.clientWidth - 150));
      setCopied(false);
      setQuote({ text: s.text, top: s.top, left });
    }, 50);
  }, [container, enabled]);

  useEffect(() => {
    if (!quote || copied) return;
    const onDown = (e: MouseEvent) => {
      if (!buttonRef.current?.contains(e.target as Node)) setQuote(null);
    };
    const arm = setTimeout(() => document.addEventListener("mousedown", onDown), 100);
    return () => {
      clearTimeout(arm);
      document.removeEventListener("mousedown", onDown);
    };
  }, [quote, copied]);

  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => {
      setQuote(null);
      setCopied(false);
    }, 800);
    return () => clearTimeout(t);
  }, [copied]);

  const copy = useCallback(() => {
    if (!quote) return;
    navigator.clipboard?.writeText(`${citation} "${quote.text}"`).then(
      () => setCopied(true),
      () => undefined,
    );
  }, [quote, citation]);

  return { quote, copied, onMouseUp, copy, buttonRef };
}

export interface DictionaryTarget {
  word: string;
  sentence: string;
  position: { top: number; left: number };
}

export function useDictionaryLookup(container: RefObject<HTMLElement | null>, enabled: boolean) {
  const [target, setTarget] = useState<DictionaryTarget | null>(null);
  const onDoubleClick = useCallback(
    (e: { target: EventTarget }) => {
      const el = container.current;
      if (!enabled || !el) return;
      const s = selectionBox(el);
      if (!s) return;
      const word = s.text;
      if (word.length < 2 || word.split(/\s+/).length > 3) return;
      let left = s.left;
      if (left + 380 > el.clientWidth) left = Math.max(0, el.clientWidth - 390);
      const paragraph = (e.target as Element).closest?.("[data-piece]")?.textContent ?? "";
      setTarget({ word, sentence: sentenceAround(paragraph, word), position: { top: s.top, left } });
    },
    [container, enabled],
  );
  const close = useCallback(() => setTarget(null), []);
  return { target, onDoubleClick, close };
}
