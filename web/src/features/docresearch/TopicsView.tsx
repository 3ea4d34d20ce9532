// The analysis on this screen, for when its case file could not be written:
// the assessment, the legislation, the topics with their research, the
// synthesis and the petition. A written case file opens instead.
import { Suspense, useEffect, useState } from "react";

import { useAppRouter } from "../../services/router";
import { isStaffAccount } from "../../services/staff";
import { useAuth } from "../auth/AuthProvider";
import { articleName, list, obj, text } from "../casefile/model";
import { ReportContent } from "../readers/lazy";
import { downloadReportPdf, downloadReportUdf } from "../research/exports";
import { ReportRating } from "../research/report/ReportRating";
import { useDocumentAnalysisStore, type FullAnalysisMode, type TopicState } from "./store";

type Rec = Record<string, unknown>;

const SOURCES: [string, string][] = [
  ["ceza", "Ceza"],
  ["hukuk", "Hukuk"],
  ["idare", "İdare"],
  ["anayasa", "AYM"],
  ["aihm", "AİHM"],
  ["uyusmazlik", "Uyuşmazlık"],
  ["regulatory", "Kurul Kararları"],
];
const sourceName = (k: string) => SOURCES.find(([v]) => v === k)?.[1] ?? k;
const btn = "rounded-lg border border-(--color-border) px-3 py-1.5 text-sm disabled:opacity-50";
const label = "text-[11px] tracking-wide text-(--zelt-label)";

const Report = ({ content, sources }: { content: string; sources?: Rec[] }) => (
  <Suspense fallback={<p className="text-sm text-(--zelt-label)">Yükleniyor…</p>}>
    <ReportContent content={content} sources={sources} />
  </Suspense>
);

function Assessment({ analysis }: { analysis: Rec }) {
  const [whole, setWhole] = useState(false);
  const izahat = text(analysis.izahat);
  const questions = list(analysis.tartisma_sorulari).map(String);
  if (!izahat) return null;
  const first = izahat.split(/\n\s*\n/)[0];
  return (
    <section className="flex flex-col gap-2 rounded-xl border border-(--color-border) bg-(--color-card) p-4" data-assessment>
      <h2 className="font-medium">Hukuki Değerlendirme</h2>
      <div className={label}>AI ön değerlendirmesi</div>
      <Report content={whole ? izahat : first} />
      {!whole && first !== izahat && (
        <button type="button" className="self-start text-sm text-(--color-accent)" onClick={() => setWhole(true)}>
          Devamını oku
        </button>
      )}
      {whole && questions.length > 0 && (
        <div>
          <div className={label}>Tartışılabilecek Sorular</div>
          <ul className="text-sm">
            {questions.map((q, i) => (
              <li key={i}>{q}</li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}

function Legislation({ analysis }: { analysis: Rec }) {
  const [shown, setShown] = useState<number | null>(null);
  const articles = list(analysis.madde_metinleri).map(obj);
  if (articles.length === 0) return null;
  return (
    <section className="flex flex-col gap-2 rounded-xl border border-(--color-border) bg-(--color-card) p-4" data-legislation>
      <h2 className="font-medium">İlgili Mevzuat</h2>
      <div className={label}>{articles.length} madde · güncel metinler</div>
      <div className="flex flex-wrap gap-1.5">
        {articles.map((a, i) => (
          <button key={i} type="button" className="rounded-full border border-(--color-border) px-2 py-0.5 text-xs disabled:opacity-50" disabled={a.not_found === true || !text(a.text)} aria-pressed={shown === i} onClick={() => setShown(shown === i ? null : i)}>
            {articleName(a)}
            {a.mulga === true && <span className="ml-1 text-red-700">MÜLGA</span>}
            {(a.not_found === true || !text(a.text)) && <span className="ml-1">METİN YOK</span>}
          </button>
        ))}
      </div>
      {shown !== null && articles[shown] && <p className="text-sm whitespace-pre-wrap">{text(articles[shown].text)}</p>}
    </section>
  );
}

const stateText = (s: TopicState | undefined) => (s?.status === "processing" ? "Araştırılıyor" : s?.status === "completed" ? "Hazır" : s?.status === "error" ? s.error || "Araştırma başarısız oldu" : "Bekliyor");

function TopicCard({ topic, index, reading, onRead }: { topic: Rec; index: number; reading: boolean; onRead: () => void }) {
  const s = useDocumentAnalysisStore();
  const report = s.topicStates[index];
  const literature = s.literatureStates[index];
  const running = report?.status === "processing" || literature?.status === "processing";
  const read = report?.status === "completed" ? report : literature?.status === "completed" ? literature : null;
  return (
    <li className="flex flex-col gap-1 rounded-xl border border-(--color-border) bg-(--color-card) p-3" data-doc-topic={index}>
      <div className="flex items-start gap-2">
        <input type="checkbox" aria-label={`${text(topic.baslik)} seç`} checked={!!s.selectedTopics[index]} onChange={() => s.toggleTopicSelection(index)} />
        <div className="min-w-0 flex-1">
          <div className="font-medium">{text(topic.baslik)}</div>
          <div className="text-xs text-(--zelt-label)">
            {sourceName(text(topic.koleksiyon) || "ceza")}
            {topic.oncelik === "cekirdek" && " · Çekirdek"} · <span data-topic-state>{stateText(report)}</span>
            {literature && literature.status !== "idle" && (
              <>
                {" · Literatür: "}
                <span data-literature-state>{stateText(literature)}</span>
              </>
            )}
          </div>
          {text(topic.aciklama) && <p className="text-sm">{text(topic.aciklama)}</p>}
        </div>
      </div>
      <div className="flex flex-wrap gap-1.5">
        <button type="button" className={btn} disabled={running || report?.status === "completed"} onClick={() => void s.startTopicResearch(index)}>
          Araştır
        </button>
        <button type="button" className={btn} disabled={running || literature?.status === "completed"} onClick={() => void s.startTopicResearch(index, "literature")}>
          Literatür
        </button>
        {read && (
          <button type="button" className={btn} aria-expanded={reading} onClick={onRead}>
            {reading ? "Kapat" : "Oku"}
          </button>
        )}
        <button type="button" className={btn} disabled={running} onClick={() => s.removeTopic(index)}>
          Kaldır
        </button>
      </div>
      {reading && read && (
        <div className="border-t border-(--color-border) pt-2" data-topic-report>
          <Report content={read.answer || "İçerik bulunamadı."} sources={read.sources} />
        </div>
      )}
    </li>
  );
}

function AddTopic() {
  const add = useDocumentAnalysisStore((s) => s.addCustomTopic);
  const [title, setTitle] = useState("");
  const [source, setSource] = useState("");
  return (
    <form
      className="flex flex-wrap items-center gap-2"
      onSubmit={(e) => {
        e.preventDefault();
        if (!title.trim() || !source) return;
        add(title, source);
        setTitle("");
      }}
    >
      <input className="min-w-48 flex-1 rounded-lg border border-(--color-border) bg-(--color-card) px-3 py-1.5 text-sm" maxLength={200} placeholder="Araştırma konusu girin..." value={title} onChange={(e) => setTitle(e.target.value)} />
      <select className="rounded-lg border border-(--color-border) bg-(--color-card) px-2 py-1.5 text-sm" value={source} onChange={(e) => setSource(e.target.value)} aria-label="Karar kaynağı">
        <option value="">Karar kaynağı seçin…</option>
        {SOURCES.map(([v, l]) => (
          <option key={v} value={v}>
            {l}
          </option>
        ))}
      </select>
      <button type="submit" className={btn} disabled={!title.trim() || !source}>
        Konu Ekle
      </button>
    </form>
  );
}

const MODES: [FullAnalysisMode, string][] = [
  ["report", "İçtihat raporu"],
  ["literature", "Literatür"],
  ["both", "İkisi birden"],
];

// The selected topics researched in the chosen kinds, then the synthesis.
function FullAnalysis() {
  const start = useDocumentAnalysisStore((s) => s.startFullAnalysis);
  const stored = useDocumentAnalysisStore((s) => s.fullAnalysisMode);
  const selected = useDocumentAnalysisStore((s) => s.topics.filter((_, i) => s.selectedTopics[i]).length);
  const busy = useDocumentAnalysisStore((s) => s.synthesisStatus === "researching" || s.synthesisStatus === "synthesizing");
  const [mode, setMode] = useState<FullAnalysisMode>(stored);
  return (
    <div className="flex flex-wrap items-center gap-2 rounded-xl border border-(--color-border) bg-(--color-card) p-3" data-full-analysis>
      <span className="text-sm font-medium">Tam analiz</span>
      <div className="flex gap-1" role="radiogroup" aria-label="Araştırma türü">
        {MODES.map(([m, name]) => (
          <button key={m} type="button" role="radio" aria-checked={mode === m} disabled={busy} className={`${btn} ${mode === m ? "bg-(--zelt-tile)" : ""}`} onClick={() => setMode(m)}>
            {name}
          </button>
        ))}
      </div>
      <span className="text-xs text-(--zelt-label)">{selected} konu seçili</span>
      <button type="button" className="ml-auto rounded-lg bg-(--color-accent) px-4 py-1.5 text-sm font-medium text-white disabled:opacity-50" disabled={busy || selected === 0} onClick={() => void start(mode)}>
        Seçili Konuları Araştır ve Sentezle
      </button>
    </div>
  );
}

function SynthesisState() {
  const status = useDocumentAnalysisStore((s) => s.synthesisStatus);
  const researching = useDocumentAnalysisStore((s) => s.topicStates.some((t) => t.status === "processing"));
  const error = useDocumentAnalysisStore((s) => s.synthesisError);
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    if (status !== "synthesizing") return;
    setSeconds(0);
    const t = setInterval(() => setSeconds((n) => n + 1), 1000);
    return () => clearInterval(t);
  }, [status]);
  const line =
    status === "synthesizing" ? `Sentez raporu oluşturuluyor · ${seconds} sn` : status === "completed" ? "Sentez raporu hazır" : status === "error" ? `Sentez raporu hatası${error ? `: ${error}` : ""}` : status === "researching" || researching ? "Konular araştırılıyor" : "";
  return line ? (
    <p role="status" className="text-sm text-(--zelt-label)" data-synthesis-state>
      {line}
    </p>
  ) : null;
}

export function TopicsView() {
  const s = useDocumentAnalysisStore();
  const router = useAppRouter();
  const { user } = useAuth();
  const [reading, setReading] = useState<number | null>(null);
  const [synthesisOpen, setSynthesisOpen] = useState(false);
  const analysis = s.analysis ?? {};
  const nothingResearched = s.topicStates.every((t) => t.status === "idle") && s.literatureStates.every((t) => t.status === "idle");
  const recordId = text(analysis.docId);
  useEffect(() => {
    if (s.synthesisStatus !== "completed") return;
    const t = setTimeout(() => setSynthesisOpen(true), 800);
    return () => clearTimeout(t);
  }, [s.synthesisStatus]);
  const exportArgs = { title: "Sentez Raporu", query: s.userIntent, content: s.synthesisReport, reportType: "report" };
  return (
    <section className="mx-auto flex h-full w-full max-w-3xl flex-col gap-4 overflow-y-auto px-4 py-6" data-topics>
      <header className="flex items-start gap-3">
        <div className="flex-1">
          <h1 className="font-serif text-2xl">Analiz Tamamlandı</h1>
          <p className="text-sm text-(--zelt-label)">Çekirdek konular seçili geldi: davanın sonucunu belirleyecek hukuki sorunlar bunlar. Konuları tek tek araştırın, ekleyin ya da çıkarın; bulgular sentez raporunda birleşir.</p>
        </div>
        <button type="button" className={btn} onClick={s.reset}>
          Yeni Analiz
        </button>
      </header>
      <Assessment analysis={analysis} />
      <Legislation analysis={analysis} />
      {isStaffAccount(user?.email) && nothingResearched && (
        <div className="flex items-center gap-2 text-sm" role="radiogroup" aria-label="Araştırma seviyesi">
          <span className="font-medium">Araştırma seviyesi</span>
          {(["standart", "ileri"] as const).map((e) => (
            <button key={e} type="button" role="radio" aria-checked={s.reportEngine === e} className={`${btn} ${s.reportEngine === e ? "bg-(--zelt-tile)" : ""}`} onClick={() => s.setReportEngine(e)}>
              {e === "standart" ? "Standart" : "İleri"}
            </button>
          ))}
          <span className="rounded bg-(--zelt-tile) px-1.5 text-[10px]">Ajan modu · Beta</span>
        </div>
      )}
      <div className="flex items-center gap-2">
        <h2 className="flex-1 font-medium">Araştırma Konuları</h2>
        <button type="button" className={btn} onClick={() => void s.startAllResearch()}>
          Tümünü Araştır
        </button>
      </div>
      <ul className="flex list-none flex-col gap-2 p-0">
        {s.topics.map((t, i) => (
          <TopicCard key={`${text(t.baslik)}-${i}`} topic={t} index={i} reading={reading === i} onRead={() => setReading(reading === i ? null : i)} />
        ))}
      </ul>
      <AddTopic />
      <FullAnalysis />
      <SynthesisState />
      <div className="flex flex-wrap gap-2">
        <button type="button" className={btn} disabled={s.synthesisStatus === "synthesizing"} onClick={() => void s.triggerSynthesis()}>
          Sentez Raporu Oluştur
        </button>
        <button type="button" className="rounded-lg bg-(--color-accent) px-4 py-1.5 text-sm font-medium text-white" onClick={() => void s.requestPetition((path) => router.push(path))}>
          Dilekçe Taslağı Oluştur
        </button>
      </div>
      {synthesisOpen && s.synthesisReport && (
        <section className="flex flex-col gap-2 rounded-xl border border-(--color-border) bg-(--color-card) p-4" data-doc-synthesis>
          <div className="flex flex-wrap items-center gap-2">
            <h2 className="flex-1 font-serif text-xl">Sentez Raporu</h2>
            {recordId && <ReportRating reportType="document" reportId={recordId} query={s.userIntent || "Dosya"} />}
            <button type="button" className={btn} onClick={() => void downloadReportPdf(exportArgs)}>
              PDF
            </button>
            <button type="button" className={btn} onClick={() => void downloadReportUdf(exportArgs)}>
              UDF
            </button>
          </div>
          <Report content={s.synthesisReport} sources={s.topicStates.flatMap((t) => t.sources ?? [])} />
        </section>
      )}
    </section>
  );
}
