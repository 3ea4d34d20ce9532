// "İçtihat Raporu": the question, the report level, courts and institutions,
// the year panel, the project and the two variants (doctrine for staff,
// chronological).
import { useEffect, useState } from "react";

import { staffEmails } from "../../../config/settings";
import { useAppRouter, useQueryParams } from "../../../services/router";
import { useAuth } from "../../auth/AuthProvider";
import { AppLink } from "../../shell/AppLink";
import { CollectionPicker } from "../pickers/CollectionPicker";
import { InstitutionMultiselect } from "../pickers/InstitutionMultiselect";
import { ProjectPicker } from "../pickers/ProjectPicker";
import { useAnalysisSearchStore } from "../stores";
import { loadLevel, saveLevel } from "./reportLevel";

const loadedFor = new Set<string>();

function Switch({ label, on, onChange, help }: { label: string; on: boolean; onChange: (on: boolean) => void; help: string }) {
  return (
    <label className="inline-flex items-center gap-1.5 text-xs" title={help}>
      <input type="checkbox" role="switch" checked={on} onChange={(e) => onChange(e.target.checked)} /> {label}
    </label>
  );
}

const yearOf = (v: string) => (v.trim() === "" ? "" : String(Math.trunc(Number(v))));

export function AnalysisForm({ onStart }: { onStart: () => void }) {
  const store = useAnalysisSearchStore();
  const router = useAppRouter();
  const hasJob = !!useQueryParams().get("jobId");
  const user = useAuth().user;
  const [text, setText] = useState(store.query);
  const [collections, setCollections] = useState<string[]>(store.query ? store.collections : []);
  const [institutions, setInstitutions] = useState<string[]>([]);
  const [missing, setMissing] = useState(false);
  const [years, setYears] = useState(false);
  const [yilMin, setYilMin] = useState("");
  const [yilMax, setYilMax] = useState("");
  const [project, setProject] = useState<string | null>(store.selectedProjectId);
  const variantOn = store.includeDoctrine || store.includeChronological;
  const level = store.reportEngine === "ileri" ? "ileri" : "standart";

  useEffect(() => {
    const uid = user?.id;
    if (!uid || loadedFor.has(uid)) return;
    loadedFor.add(uid);
    void loadLevel(uid).then((l) => {
      if (!l) return;
      const s = useAnalysisSearchStore.getState();
      s.setReportEngine(l === "ileri" && s.collections.length > 1 && s.query ? "standart" : l);
    });
  }, [user?.id]);

  const pick = (next: string[]) => {
    setMissing(false);
    setCollections(next);
    if (!next.includes("regulatory")) setInstitutions([]);
    if (next.length > 1 && store.reportEngine === "ileri") store.setReportEngine("standart");
  };

  const start = () => {
    if (collections.length === 0) return void setMissing(true);
    const q = text.trim();
    if (!q) return;
    onStart();
    const filters: Record<string, unknown> = {};
    if (yilMin !== "") filters.yil_min = Number(yilMin);
    if (yilMax !== "") filters.yil_max = Number(yilMax);
    if (institutions.length) filters.kurum = institutions;
    store.setSelectedProjectId(project);
    if (!variantOn) void saveLevel(user?.id ?? null, level);
    if (hasJob) router.replace("/dashboard/search/analysis");
    void store.startSearch(q, collections, Object.keys(filters).length ? filters : undefined, false);
  };

  const bounds = (yilMin !== "" || yilMax !== "") && !store.includeChronological ? ` (${yilMin || "…"}–${yilMax || "…"})` : "";
  const kurul = institutions.length ? ` (${institutions.length} kurul)` : "";
  const chip = (on: boolean, colour: string) => `rounded-full border px-3 py-1 text-xs ${on ? `text-white ${colour}` : "border-(--color-border)"} disabled:opacity-50`;
  return (
    <section className="mx-auto flex w-full max-w-3xl flex-col gap-4 px-6 py-8" data-analysis-form>
      <div className="flex items-start gap-3">
        <div className="flex-1">
          <h1 className="font-serif text-2xl">İçtihat Raporu</h1>
          <p className="text-sm text-(--zelt-label)">Yüksek mahkeme kararlarını sistematik analiz eden kapsamlı hukuki rapor</p>
        </div>
        <AppLink href="/dashboard/reports/decision-analysis" className="text-sm text-(--color-accent)">
          Arşiv
        </AppLink>
      </div>
      {store.error && <div className="rounded-lg border border-red-300 bg-red-50 px-3 py-2 text-sm text-red-700" role="alert">{store.error}</div>}
      <textarea
        className="min-h-24 w-full resize-y rounded-lg border border-(--color-border) bg-(--zelt-field) px-3 py-2 text-sm"
        placeholder="Analiz etmek istediğiniz hukuki konuyu yazın..."
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => e.key === "Enter" && !e.shiftKey && (e.preventDefault(), start())}
        data-analysis-query
      />
      {!variantOn && (
        <div className="flex flex-wrap items-center gap-1.5" data-levels>
          <button type="button" aria-pressed={level === "standart"} className={chip(level === "standart", "border-[#2563eb] bg-[#2563eb]")} onClick={() => store.setReportEngine("standart")}>
            Standart
          </button>
          <button type="button" aria-pressed={level === "ileri"} disabled={collections.length > 1} title={collections.length > 1 ? "İleri seviye şimdilik tek kaynakla çalışır" : undefined} className={chip(level === "ileri", "border-[#d8343f] bg-[#d8343f]")} onClick={() => store.setReportEngine("ileri")}>
            İleri <span className="opacity-70">Ajan modu · Beta</span>
          </button>
          {collections.length > 1 && <span className="rounded-full bg-(--zelt-tile) px-2 py-0.5 text-[10px]">tek kaynak</span>}
        </div>
      )}
      <CollectionPicker selected={collections} onChange={pick} error={missing} showRegulatory />
      {missing && <div className="text-xs text-red-600">En az bir mahkeme seçin</div>}
      {collections.includes("regulatory") && (
        <div className="flex flex-col gap-1">
          <span className="text-xs font-medium">Kurullar</span>
          <InstitutionMultiselect selected={institutions} onChange={setInstitutions} />
        </div>
      )}
      <p className="text-xs text-(--zelt-label)">
        <b>İpucu —</b> Az sayıda mahkeme seçmek daha odaklı ve derinlikli bir analiz sağlar.
      </p>
      <div>
        <button type="button" aria-expanded={years} className="text-xs text-(--color-accent)" onClick={() => setYears((o) => !o)} data-years-toggle>
          Yıl Filtresi{kurul}
          {bounds}
        </button>
        {years && (
          <div className="mt-2 flex flex-wrap items-end gap-3 text-xs">
            {(["Yıl (Min)", "Yıl (Max)"] as const).map((label, i) => (
              <label key={label} className="flex flex-col gap-1">
                {label}
                <input type="number" min={1990} max={2026} placeholder={i ? "2026" : "2015"} disabled={store.includeChronological} value={i ? yilMax : yilMin} onChange={(e) => (i ? setYilMax : setYilMin)(yearOf(e.target.value))} className="w-24 rounded border border-(--color-border) bg-(--zelt-field) px-2 py-1" />
              </label>
            ))}
            <span className="text-(--zelt-label)">{store.includeChronological ? "Kronolojik mod kendi dönemlerini ürettiği için yıl filtresi uygulanmaz." : "Kanun veya içtihat değişikliği sonrasını araştırıyorsanız aralığı daraltın."}</span>
          </div>
        )}
      </div>
      <div className="flex flex-wrap items-center gap-3">
        <ProjectPicker value={project} onChange={setProject} compact />
        {staffEmails.includes(user?.email ?? "") && (
          <Switch label="Doktrin" on={store.includeDoctrine} onChange={store.setIncludeDoctrine} help="Doktrin modu içtihat analizine ek olarak akademik makalelerden de araştırma yapar. Raporda hem içtihat hem doktrin değerlendirmesi yer alır." />
        )}
        <Switch label="Kronolojik" on={store.includeChronological} onChange={store.setIncludeChronological} help="Kronolojik mod içtihadın zaman içindeki değişimini dönemlere ayırarak inceler. Yargısal eğilim ve içtihat dönüşümlerini görmek için idealdir. Analiz 3-5 dakika sürebilir." />
        <button type="button" disabled={!text.trim()} onClick={start} className="ml-auto rounded-lg bg-(--color-btn-primary) px-4 py-2 text-sm text-(--color-btn-primary-text) disabled:opacity-50" data-analysis-start>
          Rapor Oluştur
        </button>
      </div>
    </section>
  );
}
