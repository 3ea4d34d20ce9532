// Choosing the project a research is filed under: the user's projects, then
// the organisation's not already listed.
import { useMemo, useRef, useState } from "react";

import { useOrgProjects, useProjects, type Project } from "../../auth/projects";
import { useOutsidePress } from "../../../ui/useOutsidePress";

export function mergeProjects(own: Project[], org: Project[]): Project[] {
  const ids = new Set(own.map((p) => p.id));
  return [...own, ...org.filter((p) => !ids.has(p.id))];
}

const Dot = ({ color }: { color?: string }) => <span className="inline-block h-2.5 w-2.5 shrink-0 rounded-full" style={{ background: typeof color === "string" && /^#[0-9a-f]{3,8}$/i.test(color) ? color : "#8a8a8a" }} />;

export function ProjectPicker({ value, onChange, compact = false, iconOnly = false }: { value: string | null; onChange: (id: string | null) => void; compact?: boolean; iconOnly?: boolean }) {
  const own = useProjects().projects;
  const org = useOrgProjects().projects;
  const projects = useMemo(() => mergeProjects(own, org), [own, org]);
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useOutsidePress(ref, open, () => setOpen(false));
  const chosen = projects.find((p) => p.id === value) ?? null;
  const label = chosen ? (chosen.name ?? "") : compact ? "Proje" : "Proje seç (isteğe bağlı)";
  return (
    <div ref={ref} className="relative inline-flex" data-project-picker>
      <button type="button" title={iconOnly && !chosen ? "Projeye ekle" : undefined} onClick={() => setOpen((o) => !o)} className="inline-flex items-center gap-1.5 rounded-lg border border-(--color-border) px-2.5 py-1 text-xs">
        {chosen ? <Dot color={chosen.color} /> : <span aria-hidden="true">📁</span>}
        {!(iconOnly && !chosen) && <span className="max-w-40 truncate">{label}</span>}
      </button>
      {chosen && (
        <button type="button" aria-label="Projeyi kaldır" className="ml-1 text-xs text-(--zelt-label)" onClick={() => onChange(null)}>
          ×
        </button>
      )}
      {open && (
        <div role="menu" className="absolute top-full left-0 z-20 mt-1 max-h-64 w-56 overflow-auto rounded-lg border border-(--color-border) bg-(--color-card) py-1 shadow-lg">
          <button type="button" role="menuitem" className="block w-full px-3 py-1.5 text-left text-sm hover:bg-(--zelt-hover)" onClick={() => (onChange(null), setOpen(false))}>
            Projesiz
          </button>
          {projects.map((p) => (
            <button key={p.id} type="button" role="menuitem" aria-current={p.id === value || undefined} className="flex w-full items-center gap-2 px-3 py-1.5 text-left text-sm hover:bg-(--zelt-hover)" onClick={() => (onChange(p.id), setOpen(false))}>
              <Dot color={p.color} />
              <span className="truncate">{p.name}</span>
              {p.id === value && <span className="ml-auto">✓</span>}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
