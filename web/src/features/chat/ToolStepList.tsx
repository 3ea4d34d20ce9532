// The steps an answer took, as a numbered list under one header: open and
// live while the answer streams, folded once it is done.
import { ArrowRightIcon, CaretRightIcon, CircleNotchIcon } from "@phosphor-icons/react";
import { memo, useState } from "react";

import { toolSummaryText } from "./messageText";
import { openPreviewOrDefault } from "./ToolCallRow";
import { toolIcon, toolLabel } from "./toolTable";
import type { PreviewRecord } from "./types";

export interface ToolStep {
  name: string;
  args: Record<string, unknown>;
  summary?: string;
  status: "running" | "done";
  preview?: PreviewRecord;
}

function stepDetail(step: ToolStep): string {
  if (step.status === "done" && step.summary) return toolSummaryText(step.name, step.summary);
  const query = step.args?.query ?? step.args?.sorgu;
  return typeof query === "string" && query ? `“${query}”` : "";
}

export const ToolStepList = memo(function ToolStepList({
  adimlar,
  canli,
  onOpenPreview,
}: {
  adimlar: ToolStep[];
  canli: boolean;
  onOpenPreview?: (preview: PreviewRecord) => void;
}) {
  const [open, setOpen] = useState(false);
  if (adimlar.length === 0) return null;
  const shown = canli || open;
  const openPreview = openPreviewOrDefault(onOpenPreview);
  return (
    <div className="zelt-steps" data-live={canli}>
      <button
        type="button"
        className="zelt-steps-header"
        aria-expanded={shown}
        onClick={canli ? undefined : () => setOpen(!open)}
      >
        {canli ? <CircleNotchIcon className="zelt-spin" aria-hidden /> : <span className="zelt-steps-dot" aria-hidden />}
        <span>{canli ? "Araştırılıyor" : "Araştırıldı"}</span>
        <span className="zelt-steps-count">· {adimlar.length} adım</span>
        {!canli && <CaretRightIcon className="zelt-steps-caret" data-open={open} aria-hidden />}
      </button>
      {shown && (
        <ol className="zelt-steps-list">
          {adimlar.map((step, index) => {
            const done = step.status === "done";
            const Icon = toolIcon(step.name);
            const detail = stepDetail(step);
            const opens = done && step.preview;
            return (
              <li key={index} className="zelt-step" data-status={step.status} title={detail || undefined}>
                <span className="zelt-step-dot" aria-hidden />
                <button
                  type="button"
                  className="zelt-step-button"
                  disabled={!opens}
                  onClick={opens ? () => openPreview(step.preview!) : undefined}
                >
                  <Icon aria-hidden />
                  <span className="zelt-step-label">{toolLabel(step.name, done)}</span>
                  {detail && <span className="zelt-step-detail">{detail}</span>}
                  {opens && (
                    <span className="zelt-step-open">
                      Aç <ArrowRightIcon aria-hidden />
                    </span>
                  )}
                </button>
              </li>
            );
          })}
        </ol>
      )}
    </div>
  );
});
