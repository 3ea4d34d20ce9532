// One source of an answer in the sources panel: a decision, a statute
// article or a doctrine work, with its open action, its citation copy and,
// for works, the pages the assistant read.
import { ArrowUpRightIcon, CheckIcon, CircleDashedIcon, CopyIcon } from "@phosphor-icons/react";
import { memo, useEffect, useRef, useState } from "react";

import { openLink } from "../../boot/links";
import { doctrineReference, useChatStore, type SourceRecord } from "../chat";
import { isWebAddress } from "./previewRecords";
import {
  cardKind,
  cardTitle,
  caseNumbers,
  citationText,
  firstSentence,
  isRead,
  sortedPages,
  splitLawTitle,
  statusText,
  workTitle,
} from "./sourceCard";

function openWork(s: SourceRecord, page?: number) {
  // Only web addresses go to the opener; it hands anything else to an
  // outside program.
  if (isWebAddress(s.url)) void openLink(s.url, workTitle(s), page);
}

function Subline({ s }: { s: SourceRecord }) {
  if (s.kind === "case") {
    const line = caseNumbers(s);
    return line ? <p className="src-sub">{line}</p> : null;
  }
  if (s.kind === "law") {
    const { body } = splitLawTitle(s.content || s.snippet);
    return body ? <p className="src-first">“{firstSentence(body)}”</p> : null;
  }
  const ref = doctrineReference(s);
  if (!ref) return null;
  return (
    <p className="src-sub">
      {ref.yazar}
      {ref.tur === "tez" ? (
        <> · {[ref.tezTuru, ref.kaynak, ref.yil].filter(Boolean).join(" · ")}</>
      ) : (
        <>
          {ref.kaynak && (
            <>
              {" · "}
              <i>{ref.kaynak}</i>
            </>
          )}
          {ref.yil && ` · ${ref.yil}`}
        </>
      )}
    </p>
  );
}

export const SourceCard = memo(function SourceCard({ source: s }: { source: SourceRecord }) {
  const hot = useChatStore((st) => st.hotSource === s.key);
  const [busy, setBusy] = useState(false);
  const [copied, setCopied] = useState(false);
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(t);
  }, [copied]);

  const kind = cardKind(s);
  const title = cardTitle(s);
  const pages = s.kind === "doktrin" ? sortedPages(s) : [];
  const monoSize = kind.monogram === "§" ? "src-mono-big" : kind.monogram.length > 3 ? "src-mono-small" : "";

  const act = async () => {
    const chat = useChatStore.getState();
    if (s.kind === "doktrin") return openWork(s, pages[0]);
    if (s.kind === "law") {
      return chat.openPreview({
        type: "mevzuat_madde",
        title: `${s.kisaltma ?? ""} ${s.madde_no ?? ""}. madde`,
        content: s.content,
        kisaltma: s.kisaltma,
        madde_no: s.madde_no,
      });
    }
    if (s.point_id === undefined) return;
    chat.closePreview();
    setBusy(true);
    try {
      await chat.openCaseById(s.point_id, s.collection);
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(citationText(s));
      if (alive.current) setCopied(true);
    } catch {
      // No check mark then.
    }
  };

  return (
    <article
      className={`src-card ${kind.cls}${hot ? " src-hot" : ""}`}
      data-source-key={s.key}
      onMouseEnter={() => useChatStore.getState().setHotSource(s.key)}
      onMouseLeave={() => useChatStore.getState().setHotSource(null)}
    >
      <div className={`src-mono ${monoSize}`} aria-hidden>
        {kind.monogram}
      </div>
      <div className="src-main">
        <h4 className="src-title" title={title}>
          {s.num !== undefined && <span className="src-num">{s.num}</span>}
          {title}
        </h4>
        <Subline s={s} />
        <p className="src-status">
          {isRead(s) ? <CheckIcon aria-hidden /> : <CircleDashedIcon aria-hidden />}
          {statusText(s)}
          {s.kind === "law" && <span className="src-badge">GÜNCEL</span>}
        </p>
        {pages.length > 0 && (
          <p className="src-pages">
            s.
            {pages.map((p) => (
              <button key={p} type="button" className="src-page" title={`${p}. sayfayı aç`} onClick={() => openWork(s, p)}>
                {p}
              </button>
            ))}
          </p>
        )}
        {kind.available && (
          <button type="button" className="src-action" disabled={busy} onClick={() => void act()}>
            {busy ? "Açılıyor…" : kind.action}
            {s.kind === "doktrin" && !busy && <ArrowUpRightIcon aria-hidden />}
          </button>
        )}
      </div>
      <button type="button" className="src-copy" title="Künyeyi kopyala" aria-label="Künyeyi kopyala" onClick={() => void copy()}>
        {copied ? <CheckIcon aria-hidden /> : <CopyIcon aria-hidden />}
      </button>
    </article>
  );
});
