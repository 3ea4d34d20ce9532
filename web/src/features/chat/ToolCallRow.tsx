// One tool call of an answer: a row with its progress label and summary, or,
// for a research job waiting for the user's yes, a confirmation card.
import { ArrowRightIcon, CheckCircleIcon, CheckIcon, CircleNotchIcon, ClockIcon, XIcon } from "@phosphor-icons/react";
import { memo, useState } from "react";

import { useChatStore } from "./chatStore";
import { toolSummaryText } from "./messageText";
import { toolIcon, toolLabel } from "./toolTable";
import type { PreviewRecord } from "./types";

export interface ToolCallProps {
  name: string;
  args: Record<string, unknown>;
  summary?: string;
  status: "running" | "done";
  preview?: PreviewRecord;
  onConfirm?: (answer: string) => void;
  onOpenPreview?: (preview: PreviewRecord) => void;
}

export function openPreviewOrDefault(handler: ((preview: PreviewRecord) => void) | undefined) {
  return handler ?? ((preview: PreviewRecord) => useChatStore.getState().openPreview(preview));
}

export const ToolCallItem = memo(function ToolCallItem(props: ToolCallProps) {
  if (props.status === "done" && props.preview?.type === "research_confirmation") {
    return <ToolConfirmCard args={props.args} preview={props.preview} onConfirm={props.onConfirm} />;
  }
  return <ToolCallRow {...props} />;
});

export function ToolCallRow({ name, args, summary, status, preview, onOpenPreview }: ToolCallProps) {
  const done = status === "done";
  const Icon = toolIcon(name);
  const query = typeof args?.query === "string" ? args.query : null;
  const open = openPreviewOrDefault(onOpenPreview);
  return (
    <div className="zelt-tool-row" data-status={status}>
      {done ? (
        <CheckCircleIcon className="zelt-tool-done" weight="fill" aria-hidden />
      ) : (
        <CircleNotchIcon className="zelt-spin" aria-hidden />
      )}
      <Icon className="zelt-tool-icon" aria-hidden />
      <span className="zelt-tool-label">{toolLabel(name, done)}</span>
      {query !== null && <span className="zelt-tool-query">“{query}”</span>}
      {done && summary ? <span className="zelt-tool-summary">{toolSummaryText(name, summary)}</span> : null}
      {done && preview ? (
        <button type="button" className="zelt-tool-open" onClick={() => open(preview)}>
          Aç <ArrowRightIcon aria-hidden />
        </button>
      ) : null}
    </div>
  );
}

export function ToolConfirmCard({
  args,
  preview,
  onConfirm,
}: {
  args: Record<string, unknown>;
  preview?: PreviewRecord;
  onConfirm?: (answer: string) => void;
}) {
  const [choice, setChoice] = useState<"basladi" | "vazgecildi" | null>(null);
  const title = `${preview?.modeLabel || preview?.title || "Araştırma"} başlatılsın mı?`;
  const query = preview?.query || (typeof args?.query === "string" ? args.query : "");
  const choose = (next: "basladi" | "vazgecildi") => {
    if (choice !== null) return;
    setChoice(next);
    onConfirm?.(next === "basladi" ? "evet" : "vazgeç");
  };
  return (
    <div className="zelt-confirm-card" role="group" aria-label={title}>
      <ClockIcon className="zelt-confirm-icon" aria-hidden />
      <div className="zelt-confirm-body">
        <div className="zelt-confirm-title">{title}</div>
        {query ? <div className="zelt-confirm-query">“{query}”</div> : null}
        <div className="zelt-confirm-note">Tamamlanınca arşivde görünür</div>
        {choice === null && onConfirm ? (
          <div className="zelt-confirm-actions">
            <button type="button" onClick={() => choose("basladi")}>
              <CheckIcon aria-hidden /> Başlat
            </button>
            <button type="button" onClick={() => choose("vazgecildi")}>
              <XIcon aria-hidden /> Vazgeç
            </button>
          </div>
        ) : null}
        {choice === "basladi" && <div className="zelt-confirm-outcome">Başlatıldı · arşivinizde görünecek</div>}
        {choice === "vazgecildi" && <div className="zelt-confirm-outcome">Vazgeçildi</div>}
      </div>
    </div>
  );
}
