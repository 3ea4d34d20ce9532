// The decision screen's form: a research by a described problem, or a
// lookup of one decision by its numbers (or, for the ECHR, its name).
import { useState } from "react";

import { AppLink } from "../../shell/AppLink";
import { useAppRouter } from "../../../services/router";
import { lookupCase } from "../api";
import { CollectionPicker } from "../pickers/CollectionPicker";
import { InstitutionMultiselect } from "../pickers/InstitutionMultiselect";
import { ProjectPicker } from "../pickers/ProjectPicker";
import { useDecisionSearchStore } from "../stores";
import { CHAMBERS, LOOKUP_COURTS } from "./decisionText";

const field = "w-full rounded-lg border border-(--color-border) bg-(--zelt-field) px-3 py-2 text-sm";

export function chamberChoicesFor(collections: string[]): string[] | null {
  const own = collections.filter((c) => c !== "regulatory");
  if (own.length !== 1 || collections.length !== 1) return null;
  return CHAMBERS[own[0]] ?? [];
}

function QueryPanel({ onStart }: { onStart: () => void }) {
  const store = useDecisionSearchStore();
  const router = useAppRouter();
  const [text, setText] = useState(store.query);
  const [collections, setCollections] = useState<string[]>(store.query ? store.collections : ["ceza"]);
  const [project, setProject] = useState<string | null>(store.selectedProjectId);
  const [missing, setMissing] = useState(false);
  const [daire, setDaire] = useState("");
  const [yilMin, setYilMin] = useState("");
  const [yilMax, setYilMax] = useState("");
  const [kurum, setKurum] = useState<string[]>([]);
  const [filtersOpen, setFiltersOpen] = useState(false);
  const [ozet, setOzet] = useState(true);
  const chambers = chamberChoicesFor(collections);
  const changeCollections = (next: string[]) => {
    setMissing(false);
    if (!(next.length === 1 && ["ceza", "hukuk", "idare"].includes(next[0]))) setDaire("");
    if (!next.includes("regulatory")) setKurum([]);
    setCollections(next);
  };
  const start = () => {
    if (!text.trim()) return;
    if (collections.length === 0) return void setMissing(true);
    onStart();
    const filters: Record<string, unknown> = {};
    if (daire) filters.daire = daire;
    if (kurum.length) filters.kurum = kurum;
    const min = parseInt(yilMin, 10);
    const max = parseInt(yilMax, 10);
    if (Number.isFinite(min)) filters.yil_min = min;
    if (Number.isFinite(max)) filters.yil_max = max;
    store.setSelectedProjectId(project);
    router.replace("/dashboard/search/decision");
    void store.startSearch(text.trim(), collections, Object.keys(filters).length ? filters : undefined, false, ozet);
  };
  return (
    <div className="flex flex-col gap-3">
      <textarea
        className={`${field} min-h-24 resize-y`}
        placeholder="Hukuki sorunuzu veya anahtar kelimeleri yazın..."
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.shiftKey) {
            e.preventDefault();
            start();
          }
        }}
        data-decision-query
      />
      <CollectionPicker selected={collections} onChange={changeCollections} error={missing} showRegulatory />
      {missing && <div className="text-xs text-red-600">En az bir mahkeme seçin</div>}
      {collections.includes("regulatory") && (
        <div className="flex flex-col gap-1">
          <span className="text-xs font-medium text-(--zelt-label)">Kurullar</span>
          <InstitutionMultiselect selected={kurum} onChange={setKurum} />
        </div>
      )}
      <button type="button" className="self-start text-xs text-(--zelt-label) underline" aria-expanded={filtersOpen} onClick={() => setFiltersOpen((o) => !o)}>
        Filtreler
      </button>
      {filtersOpen && (
        <div className="flex flex-wrap gap-3 text-xs">
          {chambers && (
            <label className="flex flex-col gap-1">
              Daire
              <select className={field} value={daire} onChange={(e) => setDaire(e.target.value)} data-chamber-select>
                {chambers.length === 0 ? (
                  <option disabled>Filtre yok</option>
                ) : (
                  [<option key="" value="">Tümü</option>, ...chambers.map((c) => <option key={c} value={c}>{c}</option>)]
                )}
              </select>
            </label>
          )}
          <label className="flex flex-col gap-1">
            Yıl (Min)
            <input type="number" min={1990} max={2025} placeholder="2015" className={field} value={yilMin} onChange={(e) => setYilMin(e.target.value)} />
          </label>
          <label className="flex flex-col gap-1">
            Yıl (Max)
            <input type="number" min={1990} max={2025} placeholder="2025" className={field} value={yilMax} onChange={(e) => setYilMax(e.target.value)} />
          </label>
        </div>
      )}
      <div className="flex flex-wrap items-center gap-3">
        <ProjectPicker value={project} onChange={setProject} compact />
        <label className="inline-flex items-center gap-1.5 text-xs" title="Özet modu her kararı AI ile puanlar ve 2-3 cümlelik özet oluşturur. Arama süresi uzar ancak sonuçlar alakaya göre sıralanır ve özetlenir.">
          <input type="checkbox" checked={ozet} onChange={(e) => setOzet(e.target.checked)} /> Özet
        </label>
        <button type="button" disabled={!text.trim()} onClick={start} className="ml-auto rounded-lg bg-(--color-btn-primary) px-4 py-2 text-sm text-(--color-btn-primary-text) disabled:opacity-50" data-decision-start>
          Ara
        </button>
      </div>
    </div>
  );
}

function LookupPanel({ onFound }: { onFound: (results: unknown[], query: string, court: string) => void }) {
  const [court, setCourt] = useState("ceza");
  const [esas, setEsas] = useState("");
  const [karar, setKarar] = useState("");
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const aihm = court === "aihm";
  const key = aihm ? name.trim() || esas.trim() : esas.trim() || karar.trim();
  const run = async () => {
    if (!key || busy) return;
    setBusy(true);
    setError("");
    try {
      const { results } = await lookupCase({ collection: court, esas_no: esas.trim(), karar_no: aihm ? "" : karar.trim(), dava_adi: aihm ? name.trim() : "" });
      if (results.length === 0) setError("Sonuç bulunamadı. Lütfen numarayı kontrol edin.");
      else onFound(results, key, court);
    } catch (e) {
      setError((e instanceof Error && e.message) || "Karar arama başarısız oldu");
    } finally {
      setBusy(false);
    }
  };
  const enter = (e: React.KeyboardEvent) => e.key === "Enter" && void run();
  const input = (label: string, placeholder: string, value: string, set: (v: string) => void, id: string) => (
    <label className="flex flex-1 flex-col gap-1 text-xs">
      {label}
      <input className={field} placeholder={placeholder} value={value} onChange={(e) => set(e.target.value)} onKeyDown={enter} data-lookup={id} />
    </label>
  );
  return (
    <div className="flex flex-col gap-3">
      {error && <div className="rounded-lg border border-red-300 bg-red-50 px-3 py-2 text-sm text-red-700">{error}</div>}
      <div className="flex flex-wrap gap-3">
        <label className="flex flex-col gap-1 text-xs">
          Mahkeme
          <select
            className={field}
            value={court}
            onChange={(e) => {
              setCourt(e.target.value);
              setEsas("");
              setKarar("");
              setName("");
              setError("");
            }}
            data-lookup="court"
          >
            {LOOKUP_COURTS.map(([k, l]) => (
              <option key={k} value={k}>
                {l}
              </option>
            ))}
          </select>
        </label>
        {aihm ? (
          <>
            {input("Dava Adı", "ÖCALAN v. TÜRKİYE", name, setName, "name")}
            {input("veya Başvuru No", "46221/99", esas, setEsas, "esas")}
          </>
        ) : (
          <>
            {input(court === "anayasa" ? "Esas / Başvuru No" : "Esas No", "2017/9644", esas, setEsas, "esas")}
            {input("Karar No", "2019/1234", karar, setKarar, "karar")}
          </>
        )}
      </div>
      <button type="button" disabled={!key || busy} onClick={() => void run()} className="self-end rounded-lg bg-(--color-btn-primary) px-4 py-2 text-sm text-(--color-btn-primary-text) disabled:opacity-50" data-lookup-run>
        {busy ? "Aranıyor..." : "Bul"}
      </button>
    </div>
  );
}

export function DecisionForm({ onStart, onFound }: { onStart: () => void; onFound: (results: unknown[], query: string, court: string) => void }) {
  const [mode, setMode] = useState<"query" | "lookup">("query");
  const error = useDecisionSearchStore((s) => s.error);
  const tab = (m: "query" | "lookup", label: string) => (
    <button type="button" aria-pressed={mode === m} onClick={() => setMode(m)} className={`rounded-lg px-3 py-1.5 text-sm ${mode === m ? "bg-(--color-card) shadow" : "text-(--zelt-label)"}`}>
      {label}
    </button>
  );
  return (
    <section className="mx-auto flex w-full max-w-3xl flex-col gap-4 px-6 py-8" data-decision-form>
      <div className="flex items-start gap-3">
        <div className="flex-1">
          <h1 className="font-serif text-2xl">Karar Listele</h1>
          <p className="text-sm text-(--zelt-label)">Hukuki probleminizi tanımlayın, en alakalı kararları sunalım</p>
        </div>
        <AppLink href="/dashboard/reports/decision-search" className="text-sm text-(--color-accent)">
          Arşiv
        </AppLink>
      </div>
      <div className="inline-flex self-start rounded-xl bg-(--zelt-tile) p-1">
        {tab("query", "Sorgu ile Ara")}
        {tab("lookup", "Karar Numarası ile Bul")}
      </div>
      {error && mode === "query" && <div className="rounded-lg border border-red-300 bg-red-50 px-3 py-2 text-sm text-red-700">{error}</div>}
      {mode === "query" ? <QueryPanel onStart={onStart} /> : <LookupPanel onFound={onFound} />}
      <p className="text-xs text-(--zelt-label)">
        İpucu — Detaylı içtihat analizi için{" "}
        <AppLink href="/dashboard/search/analysis" className="text-(--color-accent)">
          İçtihat Raporu
        </AppLink>
        , katmanlı sorular için{" "}
        <AppLink href="/dashboard/search/document" className="text-(--color-accent)">
          Çoklu Analiz
        </AppLink>{" "}
        kullanabilirsiniz.
      </p>
    </section>
  );
}
