// The institution chips shown when regulatory decisions are chosen.
import { PickerTick, toggled } from "./CollectionPicker";
import { INSTITUTIONS_BY_LABEL } from "./institutions";

export function InstitutionMultiselect({ selected, onChange }: { selected: string[]; onChange: (next: string[]) => void }) {
  const chip = (on: boolean) => `inline-flex items-center gap-1.5 rounded-full border px-2.5 py-1 text-xs ${on ? "border-(--color-accent) bg-(--color-accent-soft)" : "border-(--color-border)"}`;
  return (
    <div className="flex flex-wrap gap-1.5" data-institutions>
      <button type="button" aria-pressed={selected.length === 0} className={chip(selected.length === 0)} onClick={() => onChange([])}>
        Tümü
      </button>
      {INSTITUTIONS_BY_LABEL.map((i) => {
        const on = selected.includes(i.key);
        return (
          <button key={i.key} type="button" aria-pressed={on} data-institution={i.key} className={chip(on)} onClick={() => onChange(toggled(selected, i.key))}>
            <PickerTick on={on} />
            {i.short}
          </button>
        );
      })}
    </div>
  );
}
