// The sources of the current answer (or of the whole conversation) beside
// the chat: cited ones first, the rest in a folded group.
import { BookOpenIcon, CaretDoubleRightIcon, CaretRightIcon } from "@phosphor-icons/react";
import { useMemo, useState } from "react";

import { collectConversationSources, useChatStore, type SourceRecord } from "../chat";
import { SourceCard } from "./SourceCard";
import { useAnswerSources } from "./useAnswerSources";

function SourceGroupHeader({ label, count, expanded, onToggle }: { label: string; count: number; expanded?: boolean; onToggle?: () => void }) {
  const inner = (
    <>
      {onToggle && <CaretRightIcon className={expanded ? "rotate-90" : ""} aria-hidden />}
      <span className="src-group-label">{label}</span>
      <span className="src-hair" aria-hidden />
      <span className="src-group-count">{count}</span>
    </>
  );
  return onToggle ? (
    <button type="button" className="src-group" aria-expanded={expanded} onClick={onToggle}>
      {inner}
    </button>
  ) : (
    <div className="src-group">{inner}</div>
  );
}

export function splitSources(all: SourceRecord[], tab: "cevap" | "tum"): { main: SourceRecord[]; rest: SourceRecord[] | null } {
  if (tab === "tum") return { main: all, rest: null };
  const cited = all.filter((s) => s.cited);
  if (cited.length === 0) return { main: all, rest: null };
  return { main: cited, rest: all.filter((s) => !s.cited) };
}

export function SourcesPanel({ onCollapse }: { onCollapse: () => void }) {
  const [tab, setTab] = useState<"cevap" | "tum">("cevap");
  const [expanded, setExpanded] = useState(false);
  const answer = useAnswerSources();
  const messages = useChatStore((s) => s.messages);
  const streaming = useChatStore((s) => s.isStreaming);
  const whole = useMemo(() => (tab === "tum" ? collectConversationSources(messages) : null), [tab, messages]);
  const all = whole ?? answer;
  const { main, rest } = splitSources(all, tab);

  return (
    <section className="src-panel flex h-full flex-col" aria-label="Kaynaklar">
      <header className="src-head">
        <div className="flex items-center gap-2">
          <h3 className="font-serif text-base">Kaynaklar</h3>
          <span className="src-count">{all.length}</span>
          <span className="flex-1" />
          <button type="button" className="zelt-icon-btn" title="Kaynakları daralt" aria-label="Kaynakları daralt" onClick={onCollapse}>
            <CaretDoubleRightIcon aria-hidden />
          </button>
        </div>
        <div role="tablist" className="src-tabs">
          <button type="button" role="tab" aria-selected={tab === "cevap"} onClick={() => setTab("cevap")}>
            Bu cevap
          </button>
          <button type="button" role="tab" aria-selected={tab === "tum"} onClick={() => setTab("tum")}>
            Tüm sohbet
          </button>
        </div>
      </header>
      <div className="src-body min-h-0 flex-1 overflow-y-auto">
        {all.length === 0 ? (
          <div className="src-empty">
            <BookOpenIcon aria-hidden />
            <p>{streaming ? "Cevap hazırlanıyor…" : "Bu cevapta kaynak yok."}</p>
            <p className="text-xs">Asistan karar, kanun ya da doktrin okuduğunda burada listelenir.</p>
          </div>
        ) : (
          <>
            {rest !== null && <SourceGroupHeader label="Cevapta dayanılan" count={main.length} />}
            {main.map((s) => (
              <SourceCard key={s.key} source={s} />
            ))}
            {rest !== null && rest.length > 0 && (
              <div className="src-seen">
                <SourceGroupHeader label="Cevapta anılmayan" count={rest.length} expanded={expanded} onToggle={() => setExpanded((e) => !e)} />
                {expanded && rest.map((s) => <SourceCard key={s.key} source={s} />)}
              </div>
            )}
          </>
        )}
      </div>
    </section>
  );
}
