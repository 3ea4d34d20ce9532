// The case file (/dashboard/dava/{id}): the record followed live, the left
// pane with the file and its work, the right pane with the open view, a
// divider the user can move, focus mode, and the petition's draft, UDF
// export and editor hand-over.
import { startTransition, useCallback, useEffect, useMemo, useRef, useState } from "react";

import { cloud } from "../../cloud";
import { setSidebarCollapsed } from "../../services/interface";
import { useAppRouter, useCaseFileRoute, useQueryParams } from "../../services/router";
import { isStaffAccount } from "../../services/staff";
import { readText, writeText } from "../../services/storage";
import { Spinner } from "../../ui/Spinner";
import { useAuth } from "../auth/AuthProvider";
import * as fileOps from "../lists";
import { preloadReaders } from "../readers/lazy";
import { handOverDownload } from "../research/exports";
import { ProjectPicker } from "../research/pickers/ProjectPicker";
import { ReportChatPanel } from "../research/report/ReportChatPanel";
import { petitionMarkdownToHtml } from "../petition/markdown";
import { AppLink } from "../shell/AppLink";
import { exportPetitionUdf, petitionFileName } from "./documentApi";
import { saveCaseAnalysis } from "./drafts";
import { CaseFilePane } from "./CaseFilePane";
import { clampWidth, fileTitle, firstView, hasReport, storedWidth, text, topicsOf, viewTitle, type View } from "./model";
import { useCaseWork } from "./useCaseWork";
import { ViewContent, ViewExports } from "./ViewPane";
import { usePetitionDraft } from "./petitionDraft";

type Rec = Record<string, unknown>;
const WIDTH_KEY = "dava-sol-genislik";
const FOCUS_KEY = "dava-odak";

function useRecord(uid: string | null, id: string | undefined): { rec: Rec | null; loading: boolean } {
  const [state, setState] = useState<{ rec: Rec | null; loading: boolean }>({ rec: null, loading: true });
  useEffect(() => {
    if (!uid || !id || id.includes("/")) {
      setState({ rec: null, loading: false });
      return;
    }
    setState({ rec: null, loading: true });
    return cloud().docs.onDoc(
      `users/${uid}/document-analyses/${id}`,
      // A large file renders in slices the browser can interleave with
      // input; until then the screen shows what it showed.
      (s) => startTransition(() => setState({ rec: s.exists ? (s.data ?? {}) : null, loading: false })),
      () => setState((p) => ({ ...p, loading: false })),
    );
  }, [uid, id]);
  return state;
}

export function CaseFileScreen() {
  const { id } = useCaseFileRoute();
  const { user } = useAuth();
  const uid = user?.id ?? null;
  const staff = isStaffAccount(user?.email);
  const router = useAppRouter();
  const job = useQueryParams().get("job");
  const { rec, loading } = useRecord(uid, id);
  const recRef = useRef<Rec>({});
  recRef.current = rec ?? {};
  const [view, setView] = useState<View | null>(null);
  const [trail, setTrail] = useState<Array<{ view: View; scroll: number }>>([]);
  const [width, setWidth] = useState(() => storedWidth(readText(WIDTH_KEY)));
  const [focus, setFocus] = useState(() => {
    try {
      return sessionStorage.getItem(FOCUS_KEY) === "1";
    } catch {
      return false;
    }
  });
  const [exporting, setExporting] = useState(false);
  const [now, setNow] = useState(() => Date.now());
  const rightScroll = useRef<HTMLDivElement>(null);
  const seen = useRef({ decided: false, petition: false, synthesis: false });

  const openEditor = usePetitionDraft(id ?? "", rec, job, () => petitionMarkdownToHtml(text(recRef.current.petitionText)));
  const work = useCaseWork({
    id: id ?? "",
    record: () => recRef.current,
    researchTopic: (index, engine) => fileOps.researchTopic(uid, id ?? "", index, engine),
    addTopic: (title, source) => fileOps.addTopic(uid, id ?? "", title, source),
    removeTopic: (index) => fileOps.removeTopic(uid, id ?? "", index),
    onPetitionDone: () => router.replace(`/dashboard/dava/${encodeURIComponent(id ?? "")}`),
  });

  useEffect(() => {
    // The reports' renderer is needed by most views: fetched while the
    // file opens rather than on the first click.
    void preloadReaders();
    setSidebarCollapsed(true);
    const t = setInterval(() => setNow(Date.now()), 30_000);
    return () => {
      setSidebarCollapsed(false);
      clearInterval(t);
    };
  }, []);
  useEffect(() => {
    try {
      sessionStorage.setItem(FOCUS_KEY, focus ? "1" : "0");
    } catch {
      // Focus mode is then not remembered.
    }
  }, [focus]);

  // The first view is decided once; a petition or synthesis stored later
  // for the first time opens itself.
  useEffect(() => {
    if (!rec) return;
    const s = seen.current;
    const hasPetition = !!text(rec.petitionText);
    const hasSynthesis = !!text(rec.synthesisReport);
    if (!s.decided) {
      s.decided = true;
      startTransition(() => setView(firstView(rec)));
    } else if (hasPetition && !s.petition) startTransition(() => setView({ kind: "petition" }));
    else if (hasSynthesis && !s.synthesis) startTransition(() => setView({ kind: "sentez" }));
    s.petition = hasPetition;
    s.synthesis = hasSynthesis;
  }, [rec]);

  const researched = useMemo(() => topicsOf(rec ?? {}).flatMap((t, i) => (hasReport(t) ? [i] : [])), [rec]);
  const open = (v: View) => {
    if (v.kind === "case" && view) setTrail((t) => [...t, { view, scroll: rightScroll.current?.scrollTop ?? 0 }]);
    else setTrail([]);
    // A large report renders without holding up the click that asked for it.
    startTransition(() => setView(v));
  };
  // The left pane gets one function for the file's life, so opening a view
  // does not render it again.
  const openRef = useRef(open);
  openRef.current = open;
  const openView = useCallback((v: View) => openRef.current(v), []);
  const back = () => {
    const last = trail[trail.length - 1];
    if (!last) return;
    setTrail((t) => t.slice(0, -1));
    setView(last.view);
    requestAnimationFrame(() => rightScroll.current && (rightScroll.current.scrollTop = last.scroll));
  };
  const stepTopic = (dir: 1 | -1) => {
    if (view?.kind !== "konu") return;
    const at = researched.indexOf(view.index ?? -1);
    const next = researched[at + dir];
    if (next !== undefined) setView({ kind: "konu", index: next });
  };

  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (window.innerWidth < 1024 || e.metaKey || e.ctrlKey || e.altKey || e.shiftKey) return;
      const t = e.target as HTMLElement | null;
      if (t && (t.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(t.tagName))) return;
      if (document.querySelector('[role="dialog"], [role="alertdialog"]')) return;
      if (e.key === "f" || e.key === "F") setFocus((f) => !f);
      else if (e.key === "Escape") setFocus(false);
      else if (focus && e.key === "ArrowLeft") stepTopic(-1);
      else if (focus && e.key === "ArrowRight") stepTopic(1);
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  });

  if (loading) return <Spinner />;
  if (!rec || !id)
    return (
      <section className="flex h-full flex-col items-center justify-center gap-3 text-sm">
        <p>Dava dosyası bulunamadı.</p>
        <AppLink href="/dashboard/dava" className="text-(--color-accent)">
          Dosyalarım'a dön
        </AppLink>
      </section>
    );

  const petitionHtml = () => petitionMarkdownToHtml(text(rec.petitionText));
  const title = text(rec.title) || text(rec.belge_turu) || "Dava Dosyası";
  const exportUdf = async () => {
    setExporting(true);
    try {
      handOverDownload(await exportPetitionUdf(petitionHtml(), title), petitionFileName(title));
    } catch (e) {
      console.error("UDF export hatası:", e);
      window.alert(e instanceof Error ? e.message : "Dışa aktarma başarısız");
    } finally {
      setExporting(false);
    }
  };
  const busyMark =
    work.busy === "toplu"
      ? `Araştırılıyor · ${topicsOf(rec).filter((t) => hasReport(t)).length}/${topicsOf(rec).length}`
      : work.busy === "sentez"
        ? "Sentez yazılıyor"
        : work.busy === "dilekce"
          ? "Dilekçe yazılıyor"
          : work.busy?.startsWith("konu-")
            ? "Araştırılıyor · 1 konu"
            : null;
  const at = view?.kind === "konu" ? researched.indexOf(view.index ?? -1) : -1;

  const left = (
    <CaseFilePane rec={rec} work={work} staff={staff} now={now} open={openView} />
  );
  const right = (
    <div className="flex min-h-0 min-w-0 flex-1 flex-col" data-right-pane>
      <div className="flex flex-wrap items-center gap-2 border-b border-(--color-border) px-4 py-2">
        {trail.length > 0 && (
          <button type="button" className="text-sm" onClick={back} aria-label="Geri">
            ←
          </button>
        )}
        <h2 className="min-w-40 flex-1 truncate font-medium">{view ? viewTitle(rec, view) : ""}</h2>
        {at >= 0 && (
          <span className="flex items-center gap-1 text-xs">
            <button type="button" disabled={at === 0} onClick={() => stepTopic(-1)}>
              Önceki konu
            </button>
            <span>
              {at + 1}/{researched.length}
            </span>
            <button type="button" disabled={at === researched.length - 1} onClick={() => stepTopic(1)}>
              Sonraki konu
            </button>
          </span>
        )}
        {busyMark && <span className="rounded bg-(--zelt-tile) px-2 py-0.5 text-xs">{busyMark}</span>}
        {view?.kind === "petition" && text(rec.petitionText) && (
          <span className="flex flex-wrap items-center gap-1 text-xs whitespace-nowrap">
            <span className="text-(--zelt-label)">{text(rec.petitionText).length} karakter</span>
            <button type="button" className="rounded border border-(--color-border) px-2 py-1" disabled={exporting} onClick={() => void exportUdf()}>
              {exporting ? "Hazırlanıyor…" : "UDF indir"}
            </button>
            <button type="button" className="rounded border border-(--color-border) px-2 py-1" disabled={!!work.busy} onClick={() => void work.petition()}>
              {work.busy === "dilekce" ? "Üretiliyor…" : "Yeniden oluştur"}
            </button>
            <button type="button" className="rounded border border-(--color-border) px-2 py-1" onClick={openEditor}>
              Editörde aç
            </button>
          </span>
        )}
        {view && <ViewExports rec={rec} view={view} id={id} />}
        <button type="button" className="text-xs" title={focus ? "Odak modundan çık (Esc)" : "Tam ekran okuma (F)"} aria-label={focus ? "Odak modundan çık (Esc)" : "Tam ekran okuma (F)"} onClick={() => setFocus((f) => !f)}>
          {focus ? "⤡" : "⤢"}
        </button>
      </div>
      <div ref={rightScroll} className="min-h-0 flex-1 overflow-y-auto px-6 py-4" data-right-scroll>
        {view ? <ViewContent rec={rec} view={view} open={open} onSaveAnalysis={(key, a) => void saveCaseAnalysis(uid, id, key, a)} /> : <p className="text-sm text-(--zelt-label)">İçerik bulunamadı.</p>}
      </div>
    </div>
  );

  return (
    <section className="flex h-full min-h-0 flex-col" data-case-file>
      <header className="flex flex-wrap items-center gap-3 border-b border-(--color-border) px-4 py-2">
        <AppLink href="/dashboard/dava" className="text-sm text-(--color-accent)">
          ← Dosyalarım
        </AppLink>
        <h1 className="min-w-0 flex-1 truncate font-serif text-lg" title={fileTitle(rec)}>
          {title}
        </h1>
        {text(rec.hukuk_dali) && <span className="text-xs text-(--zelt-label)">{text(rec.hukuk_dali).replace(/_/g, " ")}</span>}
        <ProjectPicker value={typeof rec.projectId === "string" ? rec.projectId : null} onChange={(p) => void fileOps.updateProjectId(uid, id, p)} compact />
      </header>
      {(work.error || work.notice) && (
        <div role="alert" className="flex items-start gap-2 border-b border-red-200 bg-red-50 px-4 py-2 text-sm text-red-800">
          <span className="flex-1">{work.error ?? work.notice}</span>
          <button type="button" aria-label="Kapat" onClick={work.dismissError}>
            ×
          </button>
        </div>
      )}
      <div className="flex min-h-0 flex-1 flex-col lg:flex-row">
        {!focus && (
          <>
            <div className="flex min-h-0 w-full flex-1 flex-col border-b border-(--color-border) lg:w-(--left) lg:flex-none lg:border-b-0" style={{ ["--left" as string]: `${width}%` }}>
              {left}
            </div>
            <div
              role="separator"
              aria-orientation="vertical"
              aria-valuenow={width}
              aria-valuemin={30}
              aria-valuemax={70}
              tabIndex={0}
              className="hidden w-1.5 shrink-0 cursor-col-resize bg-(--color-border) lg:block"
              data-divider
              onDoubleClick={() => (setWidth(50), writeText(WIDTH_KEY, "50"))}
              onKeyDown={(e) => {
                if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
                e.preventDefault();
                const next = clampWidth(width + (e.key === "ArrowLeft" ? -2 : 2));
                setWidth(next);
                writeText(WIDTH_KEY, String(next));
              }}
              onPointerDown={(e) => {
                const box = (e.currentTarget.parentElement as HTMLElement).getBoundingClientRect();
                let last = width;
                const move = (m: PointerEvent) => setWidth((last = clampWidth(((m.clientX - box.left) / box.width) * 100)));
                const up = () => {
                  window.removeEventListener("pointermove", move);
                  window.removeEventListener("pointerup", up);
                  writeText(WIDTH_KEY, String(Math.round(last)));
                };
                window.addEventListener("pointermove", move);
                window.addEventListener("pointerup", up);
              }}
            />
          </>
        )}
        {right}
      </div>
      {(text(rec.synthesisReport) || researched.length > 0) && <ReportChatPanel reportType="document" reportId={id} title={text(rec.title) || text(rec.userIntent) || "Dava Dosyası"} />}
    </section>
  );
}

export default CaseFileScreen;
