// The case file's left pane: the file itself (head, parties, the work cards
// and the topics), the document summaries with adding documents, and the
// articles of law.
import { memo, startTransition, useEffect, useState } from "react";

import { FileChooser } from "./FileChooser";
import { MAX_FILES, takeFiles } from "./files";
import { GuideDialog } from "./GuideDialog";
import {
  articleName,
  decisionsOf,
  hasReport,
  list,
  obj,
  pagesOf,
  petitionStale,
  sourceName,
  synthesisRunning,
  synthesisStale,
  text,
  TOPIC_SOURCES,
  topicRunning,
  topicsOf,
  waitingNewTopics,
  type View,
} from "./model";
import type { CaseWork } from "./useCaseWork";

type Rec = Record<string, unknown>;
type Tab = "dosya" | "belgeler" | "mevzuat";

// How many rows of a long list are on screen: the first screenful at once,
// the rest a slice at a time in later tasks, so a file with many topics or
// documents opens without one long commit.
const FIRST_ROWS = 12;
const ROWS_PER_SLICE = 10;
export function useRowsShown(total: number): number {
  const [shown, setShown] = useState(FIRST_ROWS);
  useEffect(() => {
    if (shown >= total) return;
    const t = setTimeout(() => startTransition(() => setShown((s) => s + ROWS_PER_SLICE)), 0);
    return () => clearTimeout(t);
  }, [shown, total]);
  return Math.min(shown, total);
}

const Card = ({ label, title, children, mark }: { label: string; title: string; mark?: string; children?: React.ReactNode }) => (
  <div className="rounded-xl border border-(--color-border) bg-(--color-card) p-3 text-sm">
    <div className="flex items-center gap-2 text-[11px] tracking-wide text-(--zelt-label)">
      <span>{label}</span>
      {mark && <span className="rounded bg-amber-100 px-1 text-amber-900">{mark}</span>}
    </div>
    <div className="font-medium">{title}</div>
    {children}
  </div>
);

function Head({ rec }: { rec: Rec }) {
  const k = obj(rec.karar_bilgisi);
  const p = obj(rec.taraflar);
  const title = text(k.mahkeme) || text(rec.title) || text(rec.belge_turu) || "Dava Dosyası";
  const badge = (text(rec.dilekce_turu) || text(rec.hukuk_dali)).replace(/_/g, " ").toLocaleUpperCase("tr-TR");
  const line = [k.esas_no && `E.${text(k.esas_no)}`, k.karar_no && `K.${text(k.karar_no)}`, text(k.karar_tarihi), text(k.kanun_yolu_mercii)].filter(Boolean).join(" · ");
  const parties: Array<[string, string]> = [
    ["DAVACI", text(p.davaci)],
    ["DAVALI", text(p.davali)],
    ["MÜDAHİL", text(p.diger)],
    ["TEBLİĞ", text(k.teblig_tarihi)],
    ["BELGE TÜRÜ", text(rec.belge_turu) !== title ? text(rec.belge_turu) : ""],
  ];
  return (
    <div className="flex flex-col gap-1">
      <div className="flex items-start gap-2">
        <h2 className="min-w-0 flex-1 font-serif text-lg">{title}</h2>
        {badge && <span className="rounded bg-(--zelt-tile) px-1.5 text-[11px]">{badge}</span>}
      </div>
      {line && <div className="text-xs text-(--zelt-label)">{line}</div>}
      <dl className="mt-1 grid grid-cols-[auto_1fr] gap-x-3 text-xs">
        {parties
          .filter(([, v]) => v)
          .map(([k2, v]) => (
            <div key={k2} className="contents">
              <dt className="text-(--zelt-label)">{k2}</dt>
              <dd className="m-0">{v}</dd>
            </div>
          ))}
      </dl>
    </div>
  );
}

function Topics({ rec, work, staff, now, open }: { rec: Rec; work: CaseWork; staff: boolean; now: number; open: (v: View) => void }) {
  const topics = topicsOf(rec);
  const [adding, setAdding] = useState(false);
  const [title, setTitle] = useState("");
  const [source, setSource] = useState("");
  const done = topics.filter(hasReport).length;
  const shown = useRowsShown(topics.length);
  return (
    <div className="flex flex-col gap-1" data-topics>
      <div className="flex items-center justify-between text-[11px] tracking-wide text-(--zelt-label)">
        <span>Araştırmalar</span>
        <span>
          {done}/{topics.length}
        </span>
      </div>
      <ul className="flex list-none flex-col gap-1 p-0">
        {topics.slice(0, shown).map((t, i) => {
          if (work.removing.has(i)) return null;
          const running = topicRunning(t, i, work.busy, work.bulk, now);
          const ready = hasReport(t);
          return (
            <li key={i} className="flex items-center gap-2 rounded-lg px-2 py-1.5 text-sm hover:bg-(--zelt-tile)" data-topic={i}>
              <button type="button" className="min-w-0 flex-1 text-left" disabled={!ready} onClick={() => open({ kind: "konu", index: i })}>
                <span className="block truncate">{text(t.baslik)}</span>
                <span className="text-xs text-(--zelt-label)">
                  {sourceName(text(t.koleksiyon))}
                  {ready && ` · ${decisionsOf(t)} karar`}
                </span>
              </button>
              <span className={`text-xs ${ready ? "text-emerald-700" : "text-(--zelt-label)"}`}>{ready ? "Hazır" : running ? "Araştırılıyor" : "Bekliyor"}</span>
              {!ready && !running && (
                <>
                  <button type="button" className="text-xs text-(--color-accent)" disabled={!!work.busy} onClick={() => void work.researchTopic(i, false)}>
                    Araştır
                  </button>
                  {staff && (
                    <button type="button" className="text-xs text-(--color-accent)" disabled={!!work.busy} onClick={() => void work.researchTopic(i, true)}>
                      İleri
                    </button>
                  )}
                  <button type="button" aria-label={`${text(t.baslik)} konusunu sil`} className="text-xs" onClick={() => void work.removeTopic(i)}>
                    ×
                  </button>
                </>
              )}
            </li>
          );
        })}
        {work.adding.map((a) => (
          <li key={`+${a}`} className="px-2 py-1.5 text-sm text-(--zelt-label)">
            {a} · Ekleniyor
          </li>
        ))}
      </ul>
      {adding ? (
        <form
          className="flex flex-col gap-2 rounded-lg border border-(--color-border) p-2"
          onSubmit={(e) => {
            e.preventDefault();
            if (!title.trim() || !source) return;
            void work.addTopic(title.trim(), source);
            setTitle("");
            setAdding(false);
          }}
        >
          <input className="rounded border border-(--color-border) px-2 py-1 text-sm" placeholder="Araştırılacak hukuki konu…" maxLength={200} value={title} onChange={(e) => setTitle(e.target.value)} />
          <select className="rounded border border-(--color-border) px-2 py-1 text-sm" value={source} onChange={(e) => setSource(e.target.value)} aria-label="Karar kaynağı">
            <option value="">Karar kaynağı seçin…</option>
            {TOPIC_SOURCES.map(([k, label]) => (
              <option key={k} value={k}>
                {label}
              </option>
            ))}
          </select>
          <div className="flex justify-end gap-2 text-sm">
            <button type="button" onClick={() => setAdding(false)}>
              Vazgeç
            </button>
            <button type="submit" className="text-(--color-accent)" disabled={!title.trim() || !source}>
              {work.adding.length ? "Ekleniyor…" : "Ekle"}
            </button>
          </div>
        </form>
      ) : (
        <button type="button" className="self-start text-sm text-(--color-accent)" onClick={() => setAdding(true)}>
          + Konu ekle
        </button>
      )}
    </div>
  );
}

function FileTab({ rec, work, staff, now, open }: { rec: Rec; work: CaseWork; staff: boolean; now: number; open: (v: View) => void }) {
  const topics = topicsOf(rec);
  const researched = topics.filter(hasReport);
  const pending = topics.filter((t, i) => !hasReport(t) && !topicRunning(t, i, work.busy, work.bulk, now)).length;
  const synthesis = text(rec.synthesisReport);
  const petition = text(rec.petitionText);
  const badge = (text(rec.dilekce_turu) || text(rec.hukuk_dali)).replace(/_/g, " ").toLocaleUpperCase("tr-TR");
  const waiting = waitingNewTopics(rec);
  const decisions = researched.reduce((n, t) => n + decisionsOf(t), 0);
  const btn = "mt-2 mr-2 rounded-lg border border-(--color-border) px-2.5 py-1 text-xs disabled:opacity-50";
  return (
    <div className="flex flex-col gap-3">
      <Head rec={rec} />
      {text(rec.izahat) && (
        <button type="button" className="text-left" onClick={() => open({ kind: "izahat" })}>
          <Card label="BAŞLANGIÇ" title="Problem Haritası">
            <div className="text-xs text-(--zelt-label)">{pagesOf(text(rec.izahat))} sayfa · belgeden çıkarılan ön değerlendirme</div>
          </Card>
        </button>
      )}
      {petition ? (
        <Card label="DİLEKÇE" title={badge ? `${badge} dilekçesi` : "Dilekçe taslağı"} mark={petitionStale(rec) ? "GÜNCEL DEĞİL" : undefined}>
          <div className="text-xs text-(--zelt-label)">
            {pagesOf(petition)} sayfa · {petition.length} karakter
          </div>
          <button type="button" className={btn} onClick={() => open({ kind: "petition" })}>
            Oku
          </button>
          <button type="button" className={btn} disabled={!!work.busy} onClick={() => void work.petition()}>
            {work.busy === "dilekce" ? "Üretiliyor…" : "Yeniden oluştur"}
          </button>
        </Card>
      ) : null}
      {synthesis ? (
        <Card label="ANA ÇIKTI" title="Sentez raporu" mark={synthesisStale(rec) ? "GÜNCEL DEĞİL" : waiting ? `${waiting} YENİ KONU BEKLİYOR` : undefined}>
          <div className="text-xs text-(--zelt-label)">
            {pagesOf(synthesis)} sayfa · {researched.length} konu birleştirildi · {decisions} karar
          </div>
          <button type="button" className={btn} onClick={() => open({ kind: "sentez" })}>
            Oku
          </button>
          <button type="button" className={btn} disabled={!!work.busy || synthesisRunning(rec, work.busy, now)} onClick={() => void work.synthesize()}>
            Yeniden oluştur
          </button>
        </Card>
      ) : (
        <Card label="SIRADAKİ" title="Sentez raporu">
          <div className="text-xs text-(--zelt-label)">Konular araştırılır, bulgular tek bir raporda birleştirilir; dilekçe bu raporun üzerine yazılır.</div>
          {pending > 0 && (
            <button type="button" className={btn} disabled={!!work.busy} onClick={() => void work.researchAll(false)}>
              {pending} konuyu araştır ve sentezle
            </button>
          )}
          {researched.length > 0 && (
            <button type="button" className={btn} disabled={!!work.busy || synthesisRunning(rec, work.busy, now)} onClick={() => void work.synthesize()}>
              Mevcut {researched.length} araştırmayla sentezle
            </button>
          )}
          {staff && pending > 0 && (
            <button type="button" className={btn} disabled={!!work.busy} onClick={() => void work.researchAll(true)}>
              İleri seviyede araştır ve sentezle
            </button>
          )}
        </Card>
      )}
      {!petition && (
        <Card label="DİLEKÇE" title="Dilekçe taslağı">
          <div className="text-xs text-(--zelt-label)">
            {synthesis ? "Sentez raporu ve bulunan kararlar üzerine yazılır." : "Uydurma künye çıkmaması için yalnızca araştırmada bulunan gerçek kararlara dayanır — önce sentez raporu gerekiyor."}
          </div>
          {synthesis && (
            <button type="button" className={btn} disabled={!!work.busy} onClick={() => void work.petition()}>
              {work.busy === "dilekce" ? "Üretiliyor…" : "Dilekçeyi oluştur"}
            </button>
          )}
        </Card>
      )}
      <div className="flex flex-col gap-1">
        <div className="text-[11px] tracking-wide text-(--zelt-label)">Genel</div>
        <button type="button" className="rounded-lg px-2 py-1.5 text-left text-sm hover:bg-(--zelt-tile)" onClick={() => open({ kind: "talep" })}>
          <span className="block">Talebiniz</span>
          <span className="block truncate text-xs text-(--zelt-label)">{text(rec.userIntent).slice(0, 70)}</span>
        </button>
      </div>
      <Topics rec={rec} work={work} staff={staff} now={now} open={open} />
      <p className="text-xs text-(--zelt-label)">Konuları araştırın, sentezi oluşturun, dilekçeyi yazdırın; her adım dosyada saklanır.</p>
      <Guide />
    </div>
  );
}

function Guide() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className="self-start text-xs text-(--color-accent)" onClick={() => setOpen(true)}>
        Kullanım kılavuzu
      </button>
      {open && <GuideDialog onClose={() => setOpen(false)} />}
    </>
  );
}

function DocumentsTab({ rec, work, open }: { rec: Rec; work: CaseWork; open: (v: View) => void }) {
  const [adding, setAdding] = useState(false);
  const summaries = list(rec.belge_ozetleri).map(obj);
  const shown = useRowsShown(summaries.length);
  return (
    <div className="flex flex-col gap-2">
      <ul className="flex list-none flex-col gap-1 p-0">
        {summaries.slice(0, shown).map((s, i) => (
          <li key={i}>
            <button type="button" className="w-full rounded-lg px-2 py-1.5 text-left text-sm hover:bg-(--zelt-tile)" onClick={() => open({ kind: "belge", index: i })}>
              <span className="block truncate">{text(s.dosya_adi) || "Belge"}</span>
              <span className="text-xs text-(--zelt-label)">{text(s.ozet).length} karakter</span>
            </button>
          </li>
        ))}
      </ul>
      <p className="text-xs text-(--zelt-label)">
        {rec.belgeSaklaniyor === true ? "Belgelerinizin asılları bu dosyada saklanıyor; evrak alanınızdan düşer." : "Yukarıdakiler belge özetleridir. Belgelerin asılları analizden sonra silindi."}
      </p>
      {adding ? (
        <div className="flex flex-col gap-2 rounded-lg border border-(--color-border) p-2 text-sm">
          <p>Yeni belge dosyaya eklenir: özeti çıkarılır, diğer belgelerle karşılaştırılır ve yalnız yeni konular önerilir. Mevcut araştırmalarınız korunur.</p>
          <div className="flex gap-2">
            <FileChooser
              className="rounded-lg border border-(--color-border) px-2.5 py-1"
              disabled={!!work.busy}
              accept=".pdf,.docx,.udf,.jpg,.jpeg,.png,.webp,.tif,.tiff"
              marker="add-documents"
              onFiles={(list) => {
                const taken = takeFiles(list.slice(0, MAX_FILES), 0, { type: () => "Desteklenen dosya türleri: PDF, DOCX, UDF, JPEG, PNG, WebP", size: () => "Dosya boyutu en fazla 20MB olabilir." });
                if (taken.alert) window.alert(taken.alert);
                if (taken.accepted.length) void work.addDocuments(taken.accepted, () => setAdding(false));
              }}
            >
              {work.busy === "belge" ? "Ekleniyor…" : "Dosya seç"}
            </FileChooser>
            <button type="button" onClick={() => setAdding(false)}>
              Vazgeç
            </button>
          </div>
          <span className="text-xs text-(--zelt-label)">PDF, DOCX, UDF, JPEG, PNG, WebP · en fazla 10 belge</span>
        </div>
      ) : (
        <button type="button" className="self-start text-sm text-(--color-accent)" onClick={() => setAdding(true)}>
          + Belge ekle
        </button>
      )}
    </div>
  );
}

function LawTab({ rec, open }: { rec: Rec; open: (v: View) => void }) {
  const articles = list(rec.madde_metinleri);
  const shown = useRowsShown(articles.length);
  return (
    <ul className="flex list-none flex-col gap-1 p-0">
      {articles
        .slice(0, shown)
        .map(obj)
        .map((m, i) => (
          <li key={i}>
            <button type="button" disabled={m.not_found === true} className="w-full rounded-lg px-2 py-1.5 text-left text-sm hover:bg-(--zelt-tile) disabled:opacity-60" onClick={() => open({ kind: "madde", index: i })}>
              <span className="block">
                {articleName(m)}
                {text(m.baslik) && ` — ${text(m.baslik)}`} {m.mulga === true && <span className="text-xs text-red-700">MÜLGA</span>}
              </span>
              <span className="block truncate text-xs text-(--zelt-label)">{m.not_found === true ? "metin bulunamadı" : text(m.gerekce) || text(m.kanun_adi)}</span>
            </button>
          </li>
        ))}
    </ul>
  );
}

type PaneProps = { rec: Rec; work: CaseWork; staff: boolean; now: number; open: (v: View) => void };

// The work's actions read the latest record through a ref and its state is
// compared here, so a new work object with the same state does not render
// the pane again: switching the right pane leaves the left one alone.
const samePane = (a: PaneProps, b: PaneProps) =>
  a.rec === b.rec &&
  a.staff === b.staff &&
  a.now === b.now &&
  a.open === b.open &&
  a.work.busy === b.work.busy &&
  a.work.bulk === b.work.bulk &&
  a.work.removing === b.work.removing &&
  a.work.adding === b.work.adding;

export const CaseFilePane = memo(function CaseFilePane({ rec, work, staff, now, open }: PaneProps) {
  const [tab, setTab] = useState<Tab>("dosya");
  const laws = list(rec.madde_metinleri).length > 0;
  const tabs: Array<[Tab, string, number | null]> = [
    ["dosya", "Dosya", topicsOf(rec).length],
    ["belgeler", "Belgeler", list(rec.belge_ozetleri).length],
    ...(laws ? [["mevzuat", "Mevzuat", null] as [Tab, string, null]] : []),
  ];
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-left-pane>
      <div role="tablist" className="flex gap-1 border-b border-(--color-border) px-3 pt-2 text-sm">
        {tabs.map(([k, label, n]) => (
          <button key={k} type="button" role="tab" aria-selected={tab === k} className={`rounded-t-lg px-3 py-1.5 ${tab === k ? "border-b-2 border-(--color-accent) font-medium" : "text-(--zelt-label)"}`} onClick={() => startTransition(() => setTab(k))}>
            {label}
            {n !== null && <span className="ml-1 text-xs text-(--zelt-label)">{n}</span>}
          </button>
        ))}
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto p-3 pb-16" data-left-scroll>
        {tab === "dosya" ? <FileTab rec={rec} work={work} staff={staff} now={now} open={open} /> : tab === "belgeler" ? <DocumentsTab rec={rec} work={work} open={open} /> : <LawTab rec={rec} open={open} />}
      </div>
    </div>
  );
}, samePane);
