// The step list of a running job: a collapsible card with each step's state,
// its message while active and its expandable content.
import { useState, type ReactNode } from "react";

export type StepStatus = "pending" | "active" | "done";

export interface Step {
  id: string;
  title: string;
  status: StepStatus;
  message?: string;
  content?: ReactNode;
}

function StepIcon({ status }: { status: StepStatus }) {
  if (status === "done") return <span className="flex h-4 w-4 items-center justify-center rounded-full bg-emerald-600 text-[10px] text-white">✓</span>;
  if (status === "active") return <span className="h-4 w-4 animate-spin rounded-full border-2 border-(--color-accent) border-t-transparent" />;
  return <span className="h-4 w-4 rounded-full border-2 border-(--color-border)" />;
}

function StepRow({ step, last }: { step: Step; last: boolean }) {
  const [open, setOpen] = useState(true);
  return (
    <li className="relative flex gap-3 pb-3" data-step={step.id} data-status={step.status}>
      {!last && <span className={`absolute top-5 left-[7px] h-[calc(100%-12px)] w-0.5 ${step.status === "done" ? "bg-emerald-600" : "bg-(--color-border)"}`} />}
      <StepIcon status={step.status} />
      <div className="min-w-0 flex-1 text-sm">
        <div className="flex items-center gap-2">
          <span className={step.status === "pending" ? "text-(--zelt-label)" : "text-(--color-foreground)"}>{step.title}</span>
          {step.content !== undefined && (
            <button type="button" className="text-xs text-(--zelt-label)" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
              {open ? "▾" : "▸"}
            </button>
          )}
        </div>
        {step.status === "active" && step.message && <div className="text-xs text-(--zelt-label)">{step.message}</div>}
        {step.content !== undefined && open && <div className="mt-1 text-xs">{step.content}</div>}
      </div>
    </li>
  );
}

export function WorkingSteps({ steps, isComplete, totalTime }: { steps: Step[]; isComplete?: boolean; totalTime?: number }) {
  const [open, setOpen] = useState(true);
  const done = steps.filter((s) => s.status === "done").length;
  return (
    <div className="rounded-xl border border-(--color-border) bg-(--color-card) p-3" data-working-steps>
      <button type="button" className="flex w-full items-center gap-2 text-sm font-medium" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span>{isComplete ? `${done} adımda tamamlandı` : "Çalışıyor..."}</span>
        {totalTime !== undefined && <span className="text-(--zelt-label)">{totalTime.toFixed(1)}s</span>}
        <span className="ml-auto text-(--zelt-label)">{open ? "▾" : "▸"}</span>
      </button>
      {open && (
        <ol className="mt-3 list-none">
          {steps.map((s, i) => (
            <StepRow key={s.id} step={s} last={i === steps.length - 1} />
          ))}
        </ol>
      )}
    </div>
  );
}
