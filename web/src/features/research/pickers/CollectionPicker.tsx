// The court-collection chips of the research forms, the check mark they
// share with the other pickers, and the skeleton shown while a report opens.
import { Fragment } from "react";

export const COLLECTION_GROUPS: ReadonlyArray<ReadonlyArray<{ key: string; label: string }>> = [
  [
    { key: "ceza", label: "Ceza" },
    { key: "hukuk", label: "Hukuk" },
  ],
  [
    { key: "idare", label: "Danıştay" },
    { key: "anayasa", label: "AYM" },
    { key: "aihm", label: "AİHM" },
    { key: "uyusmazlik", label: "Uyuşmazlık" },
  ],
];
const REGULATORY = [{ key: "regulatory", label: "Kurul Kararları" }];

export function PickerTick({ on }: { on: boolean }) {
  return (
    <span className={`inline-flex h-3.5 w-3.5 items-center justify-center rounded-sm border text-[9px] ${on ? "border-(--color-accent) bg-(--color-accent) text-white" : "border-(--color-border)"}`} aria-hidden="true">
      {on ? "✓" : ""}
    </span>
  );
}

export function toggled(list: readonly string[], key: string): string[] {
  return list.includes(key) ? list.filter((k) => k !== key) : [...list, key];
}

export function CollectionPicker({ selected, onChange, error = false, showRegulatory = false }: { selected: string[]; onChange: (next: string[]) => void; error?: boolean; showRegulatory?: boolean }) {
  const red = error && selected.length === 0;
  const groups = showRegulatory ? [...COLLECTION_GROUPS, REGULATORY] : COLLECTION_GROUPS;
  return (
    <div className="flex flex-wrap items-center gap-1.5" data-collection-picker data-error={red || undefined}>
      <span className={`mr-1 text-xs font-medium ${red ? "text-red-600" : "text-(--zelt-label)"}`}>Yargıtay</span>
      {groups.map((group, gi) => (
        <Fragment key={gi}>
          {gi > 0 && <span className="mx-1 h-4 w-px bg-(--color-border)" aria-hidden="true" />}
          {group.map((c) => {
            const on = selected.includes(c.key);
            return (
              <button
                key={c.key}
                type="button"
                aria-pressed={on}
                data-collection={c.key}
                onClick={() => onChange(toggled(selected, c.key))}
                className={`inline-flex items-center gap-1.5 rounded-full border px-2.5 py-1 text-xs ${red ? "border-red-400 text-red-600" : on ? "border-(--color-accent) bg-(--color-accent-soft)" : "border-(--color-border)"}`}
              >
                <PickerTick on={on} />
                {c.label}
              </button>
            );
          })}
        </Fragment>
      ))}
    </div>
  );
}

export function ReportOpeningSkeleton({ label = "Rapor açılıyor…" }: { label?: string }) {
  return (
    <div className="mx-auto flex w-full max-w-3xl flex-col gap-3 p-8" role="status" data-report-opening>
      <div className="flex items-center gap-2 text-sm text-(--zelt-label)">
        <span className="h-4 w-4 animate-spin rounded-full border-2 border-(--color-accent) border-t-transparent" />
        {label}
      </div>
      {[92, 78, 85, 60, 70].map((w, i) => (
        <div key={i} className="h-3 animate-pulse rounded bg-(--zelt-tile)" style={{ width: `${w}%` }} />
      ))}
    </div>
  );
}
