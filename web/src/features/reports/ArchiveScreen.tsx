// The archive of one kind of saved research (/dashboard/reports/{type}):
// the records newest first, each reopened in place from what was stored,
// filed under a project or deleted. The list renders lazily past its first
// screen, so hundreds of records open at once.
import { memo, useEffect, useMemo, useRef, useState } from "react";

import { useAppRouter, useQueryParams } from "../../services/router";
import { confirmDialog } from "../../ui/confirm";
import { Spinner } from "../../ui/Spinner";
import { useOutsidePress } from "../../ui/useOutsidePress";
import { mergeProjects } from "../research/pickers/ProjectPicker";
import { useAuth } from "../auth/AuthProvider";
import { useOrgProjects, useProjects, type Project } from "../auth/projects";
import { useSearchHistory, type SearchMode } from "../research/searches";
import { AppLink } from "../shell/AppLink";
import { archiveKind, readSearchRecord, relativeTime, type ArchiveKind, type SavedRecord } from "./records";
import { RecordView } from "./RecordView";

const FIRST_SCREEN = 40;
const dotColour = (c: unknown) => (typeof c === "string" && /^#[0-9a-f]{3,8}$/i.test(c) ? c : "#8a8a8a");

function ProjectMenu({ record, projects, onSave }: { record: SavedRecord; projects: Project[]; onSave: (id: string | null) => Promise<void> }) {
  const [open, setOpen] = useState(false);
  const [saved, setSaved] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useOutsidePress(ref, open, () => setOpen(false));
  const choose = (id: string | null) => {
    setOpen(false);
    void onSave(id)
      .then(() => (setSaved(true), setTimeout(() => setSaved(false), 1000)))
      .catch((e) => console.error("Proje atanamadı:", e));
  };
  return (
    <div ref={ref} className="relative">
      <button type="button" title="Projeye ata" aria-label="Projeye ata" className="rounded px-1.5 py-0.5 text-xs hover:bg-(--zelt-hover)" onClick={(e) => (e.stopPropagation(), setOpen((o) => !o))}>
        {saved ? "✓" : "📁"}
      </button>
      {open && (
        <div role="menu" className="absolute top-full right-0 z-20 mt-1 max-h-64 w-52 overflow-auto rounded-lg border border-(--color-border) bg-(--color-card) py-1 shadow-lg" onClick={(e) => e.stopPropagation()}>
          {[{ id: null as string | null, name: "Projesiz", color: undefined as unknown }, ...projects.map((p) => ({ id: p.id as string | null, name: p.name ?? "", color: p.color as unknown }))].map((p) => (
            <button key={p.id ?? "-"} type="button" role="menuitem" className="flex w-full items-center gap-2 px-3 py-1.5 text-left text-sm hover:bg-(--zelt-hover)" onClick={() => choose(p.id)}>
              {p.id && <span className="h-2.5 w-2.5 rounded-full" style={{ background: dotColour(p.color) }} />}
              <span className="truncate">{p.name}</span>
              {record.projectId === p.id && <span className="ml-auto">✓</span>}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

const Row = memo(function Row({ record, kind, project, projects, now, onOpen, onSave, onDelete }: { record: SavedRecord; kind: ArchiveKind; project: Project | undefined; projects: Project[]; now: number; onOpen: (r: SavedRecord, newContext: boolean) => void; onSave: (id: string, projectId: string | null) => Promise<void>; onDelete: (id: string) => void }) {
  return (
    <li className="group relative border-b border-(--color-border)" data-archive-row>
      <button type="button" className="block w-full px-4 py-3 pr-20 text-left hover:bg-(--zelt-hover)" data-archive-open onClick={(e) => onOpen(record, e.metaKey || e.ctrlKey)}>
        <span className="line-clamp-2 text-sm">{record.query || "(soru yok)"}</span>
        <span className="mt-1 flex flex-wrap items-center gap-2 text-xs text-(--zelt-label)">
          <span>{relativeTime(record.createdAt, now)}</span>
          {kind.type === "decision-search" && <span>{record.resultCount} karar</span>}
          {record.collection && <span>{record.collection}</span>}
          {project && (
            <span className="inline-flex items-center gap-1">
              <span className="h-2 w-2 rounded-full" style={{ background: dotColour(project.color) }} />
              {project.name}
            </span>
          )}
        </span>
      </button>
      <div className="absolute top-2 right-2 flex gap-1 opacity-0 group-focus-within:opacity-100 group-hover:opacity-100">
        <ProjectMenu record={record} projects={projects} onSave={(p) => onSave(record.id, p)} />
        <button type="button" title="Sil" aria-label="Sil" className="rounded px-1.5 py-0.5 text-xs hover:bg-(--zelt-hover)" onClick={() => onDelete(record.id)}>
          🗑
        </button>
      </div>
    </li>
  );
});

export function ArchiveScreen({ type }: { type: string }) {
  const kind = archiveKind(type);
  const history = useSearchHistory(kind.type as SearchMode);
  const own = useProjects().projects;
  const org = useOrgProjects().projects;
  const projects = useMemo(() => mergeProjects(own, org), [own, org]);
  const router = useAppRouter();
  const wanted = useQueryParams().get("id");
  const uid = useAuth().user?.id ?? null;
  const [openId, setOpenId] = useState<string | null>(null);
  const [shown, setShown] = useState(FIRST_SCREEN);
  const more = useRef<HTMLLIElement>(null);
  const records = useMemo(() => history.searches.map((s) => readSearchRecord(s)), [history.searches]);
  const now = useMemo(() => Date.now(), [records]);

  // An `id` in the route opens that record once the list has it.
  const handled = useRef<string | null>(null);
  useEffect(() => {
    if (!wanted || !uid || history.loading || handled.current === wanted) return;
    handled.current = wanted;
    if (records.some((r) => r.id === wanted)) setOpenId(wanted);
  }, [wanted, uid, history.loading, records]);
  useEffect(() => setOpenId(null), [kind.type]);

  // More rows as the end of the list comes into view.
  useEffect(() => {
    const el = more.current;
    if (!el || typeof IntersectionObserver === "undefined") return;
    const io = new IntersectionObserver((e) => e.some((x) => x.isIntersecting) && setShown((n) => n + FIRST_SCREEN * 2));
    io.observe(el);
    return () => io.disconnect();
  }, [records.length, shown]);

  const open = (r: SavedRecord, newContext: boolean) => {
    if (newContext) return void window.open(`/dashboard/reports/${kind.type}?id=${encodeURIComponent(r.id)}`, "_blank", "noopener");
    setOpenId(r.id);
  };
  const remove = async (id: string) => {
    if (!(await confirmDialog({ title: "Sil", message: "Bu aramayı silmek istediğinize emin misiniz?", confirmLabel: "Sil", danger: true }))) return;
    try {
      await history.deleteSearch(id);
      if (openId === id) setOpenId(null);
    } catch (e) {
      console.error("Kayıt silinemedi:", e);
    }
  };

  const opened = openId ? records.find((r) => r.id === openId) : undefined;
  if (opened)
    return (
      <RecordView
        kind={kind}
        record={opened}
        onBack={() => {
          setOpenId(null);
          if (wanted) router.replace(`/dashboard/reports/${kind.type}`);
        }}
        onUpdate={(changes) => history.updateSearch(opened.id, changes)}
      />
    );
  return (
    <section className="mx-auto flex h-full min-h-0 w-full max-w-4xl flex-col" data-archive={kind.type}>
      <header className="px-6 pt-8 pb-4">
        <h1 className="font-serif text-2xl">{kind.title}</h1>
        <p className="text-sm text-(--zelt-label)">{kind.description}</p>
      </header>
      {history.loading ? (
        <div className="flex justify-center py-10">
          <Spinner />
        </div>
      ) : records.length === 0 ? (
        <div className="flex flex-col items-center gap-2 py-16 text-center" data-archive-empty>
          <h2 className="font-medium">Henüz rapor yok</h2>
          <p className="text-sm text-(--zelt-label)">Arama yaptığınızda raporlarınız burada görünecek.</p>
          <AppLink href={kind.newLink} className="mt-2 rounded-lg bg-(--color-btn-primary) px-4 py-2 text-sm text-(--color-btn-primary-text)">
            Arama Yap
          </AppLink>
        </div>
      ) : (
        <ul className="min-h-0 flex-1 list-none overflow-y-auto px-2" data-archive-list>
          {records.slice(0, shown).map((r) => (
            <Row key={r.id} record={r} kind={kind} project={r.projectId ? projects.find((p) => p.id === r.projectId) : undefined} projects={projects} now={now} onOpen={open} onSave={(id, projectId) => history.updateSearch(id, { projectId })} onDelete={(id) => void remove(id)} />
          ))}
          {records.length > shown && <li ref={more} className="h-8" aria-hidden="true" />}
        </ul>
      )}
    </section>
  );
}
