// The proposal under the last answer: hand the case to the petition writer,
// or start a full report (case law or doctrine) whose job card then follows
// it. What the user did with a proposal is remembered per conversation and
// message place for the window's life (stepMemory.ts).
import { FileTextIcon, MagnifyingGlassIcon, PencilSimpleIcon, XIcon } from "@phosphor-icons/react";
import { useEffect, useState } from "react";

import { createSearchJob } from "../../api/client";
import { cloud, hasCloud } from "../../cloud";
import { ileriStaffOnly } from "../../config/settings";
import { isStaffAccount } from "../../services/staff";
import { useChatStore, type NextStep } from "../chat";
import { useRouterStore } from "../../services/router";
import { ReportJobCard } from "./ReportJobCard";
import { readStep, resetStep, writeStep, type StepMemory } from "./stepMemory";

export interface NextStepCardProps {
  step: NextStep;
  stepKey: string;
  messageId?: string;
}

export const PREFILL_KEY = "velorin:dilekce-prefill";

type Level = "standart" | "ileri";
type Kind = "report" | "doktrin";

const DOCTRINE_FIELDS: Array<[string, string]> = [
  ["ceza", "Ceza hukuku"],
  ["ozel_hukuk", "Özel hukuk"],
  ["kamu_hukuku", "Kamu hukuku"],
];
const REPORT_SOURCES: Array<[string, string]> = [
  ["hukuk", "Yargıtay Hukuk"],
  ["ceza", "Yargıtay Ceza"],
  ["idare", "Danıştay"],
  ["anayasa", "AYM"],
  ["aihm", "AİHM"],
  ["uyusmazlik", "Uyuşmazlık"],
  ["regulatory", "Kurul Kararları"],
];

const text = (v: unknown) => (typeof v === "string" ? v : "");

export function levelLabel(kind: Kind, level: string | undefined): string {
  if (kind === "doktrin") return "Doktrin Analizi";
  return level === "ileri" ? "İleri düzey rapor" : "İçtihat Raporu";
}

function ileriOffered(): boolean {
  if (!ileriStaffOnly) return true;
  return isStaffAccount(hasCloud() ? cloud().auth.currentUser()?.email : null);
}

function PetitionCard({ summary, onClose }: { summary: string; onClose: () => void }) {
  const handOver = () => {
    try {
      sessionStorage.setItem(PREFILL_KEY, summary);
    } catch {
      // The writer opens empty then.
    }
    useRouterStore.getState().navigate("/dashboard/dilekce?from=chat");
  };
  return (
    <div className="zelt-step-card rounded-xl border border-emerald-400 p-3" data-step="dilekce">
      <div className="flex items-start gap-2">
        <PencilSimpleIcon className="text-emerald-600" aria-hidden />
        <strong className="flex-1">Dilekçeyi Dilekçe modülünde yazalım</strong>
        <button type="button" className="zelt-icon-btn" title="Bu sohbette gösterme" aria-label="Bu sohbette gösterme" onClick={onClose}>
          <XIcon aria-hidden />
        </button>
      </div>
      <p className="text-sm">
        Anlattıklarınız oraya hazır yazılı gelir; belgelerinizi ekleyip başlatırsınız. Emsal taraması ve atıf denetimiyle yazılır.
      </p>
      <button type="button" className="zelt-btn-primary mt-2" onClick={handOver}>
        Dilekçe modülüne aktar
      </button>
    </div>
  );
}

interface FormProps {
  kind: Kind;
  level: Level;
  step: NextStep;
  messageId?: string;
  onStarted: (jobId: string, query: string) => void;
  onCancel: () => void;
}

function StartForm({ kind, level, step, messageId, onStarted, onCancel }: FormProps) {
  const [topic, setTopic] = useState(text(step.query));
  const [collection, setCollection] = useState(text(step.collection) || (kind === "report" ? "hukuk" : ""));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const options = kind === "doktrin" ? DOCTRINE_FIELDS : REPORT_SOURCES;
  const known = options.some(([value]) => value === collection);

  const start = async () => {
    const query = topic.trim();
    if (query.length < 3) return setError("Raporun konusunu yazın.");
    if (!collection) return setError("Alan seçin.");
    setBusy(true);
    setError("");
    try {
      const conversationId = useChatStore.getState().conversationId;
      const job = await createSearchJob(query, [collection], kind === "doktrin" ? "literature" : "report", {
        ...(kind === "report" ? { engine: level } : {}),
        ...(conversationId ? { chatRef: { conversationId, ...(messageId ? { messageId } : {}) } } : {}),
      });
      if (typeof job?.job_id !== "string" || !job.job_id) throw new Error("Rapor başlatılamadı.");
      onStarted(job.job_id, query);
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : "Rapor başlatılamadı.");
      setBusy(false);
    }
  };

  return (
    <form
      className="zelt-step-form mt-2 flex flex-col gap-2"
      onSubmit={(e) => {
        e.preventDefault();
        void start();
      }}
    >
      <strong>{levelLabel(kind, level)} başlatılsın mı?</strong>
      <label className="flex flex-col text-sm">
        Raporun konusu
        <textarea className="zelt-input" rows={2} value={topic} onChange={(e) => setTopic(e.target.value)} />
      </label>
      <label className="flex flex-col text-sm">
        {kind === "doktrin" ? "Alan" : "Kaynak"}
        <select className="zelt-input" value={collection} onChange={(e) => setCollection(e.target.value)}>
          {!collection && (
            <option value="" disabled>
              Alan seçin
            </option>
          )}
          {options.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
          {collection && !known && <option value={collection}>{collection}</option>}
        </select>
      </label>
      <span className="text-xs text-(--color-muted)">· bitince arşivinize kaydedilir</span>
      {error && <p className="text-sm text-red-600">{error}</p>}
      <div className="flex gap-2">
        <button type="button" className="zelt-btn" onClick={onCancel}>
          Vazgeç
        </button>
        <button type="submit" className="zelt-btn-primary" disabled={busy || !collection}>
          {busy ? "Başlatılıyor…" : "Başlat"}
        </button>
      </div>
    </form>
  );
}

export function NextStepCard({ step, stepKey, messageId }: NextStepCardProps) {
  const conversationId = useChatStore((s) => s.conversationId);
  const [memory, setMemory] = useState<StepMemory>(() => readStep(conversationId, stepKey));
  const [level, setLevel] = useState<Level | null>(null);
  const [topic, setTopic] = useState(text(step.query));

  useEffect(() => {
    setMemory(readStep(conversationId, stepKey));
    setLevel(null);
  }, [conversationId, stepKey]);

  const remember = (next: StepMemory) => {
    writeStep(conversationId, stepKey, next);
    setMemory(next);
  };
  const dismiss = () => remember({ ...memory, dismissed: true });

  if (memory.dismissed) return null;
  if (step.type === "dilekce") return <PetitionCard summary={text(step.summary)} onClose={dismiss} />;

  const kind: Kind = step.type === "doktrin" ? "doktrin" : "report";
  if (memory.jobId) {
    const restart = () => {
      resetStep(conversationId, stepKey);
      setMemory(readStep(conversationId, stepKey));
      if (messageId) useChatStore.getState().setReportCard(messageId, null);
    };
    return <ReportJobCard jobId={memory.jobId} yedekKonu={topic} yedekEtiket={levelLabel(kind, memory.engine)} onYenidenBaslat={restart} />;
  }

  const started = (jobId: string, query: string) => {
    setTopic(query);
    remember({ ...memory, jobId, engine: level ?? "standart" });
    setLevel(null);
    if (messageId) useChatStore.getState().setReportCard(messageId, jobId);
  };

  return (
    <div className="zelt-step-card rounded-xl border border-(--color-accent) p-3" data-step={kind}>
      <div className="flex items-start gap-2">
        <MagnifyingGlassIcon className="text-(--color-accent)" aria-hidden />
        <strong className="flex-1">
          {kind === "doktrin"
            ? "Konunun öğretideki görünümünü kapsamlı bir rapor olarak ister misiniz?"
            : "Daha derinlemesine, kapsamlı bir analiz ister misiniz?"}
        </strong>
        <button type="button" className="zelt-icon-btn" title="Bu sohbette gösterme" aria-label="Bu sohbette gösterme" onClick={dismiss}>
          <XIcon aria-hidden />
        </button>
      </div>
      {level === null ? (
        <div className="mt-2 flex gap-2">
          <button type="button" className="zelt-btn" onClick={() => setLevel("standart")}>
            {kind === "doktrin" && <FileTextIcon aria-hidden />}
            {kind === "doktrin" ? "Doktrin Analizi" : "İçtihat Raporu"}
          </button>
          {kind === "report" && ileriOffered() && (
            <button
              type="button"
              className="zelt-btn"
              title="Kararları tek tek okur, eksik kalan noktaları kendisi araştırır; daha uzun sürer."
              onClick={() => setLevel("ileri")}
            >
              İleri düzey <span className="text-[10px] uppercase">beta</span>
            </button>
          )}
        </div>
      ) : (
        <StartForm kind={kind} level={level} step={step} messageId={messageId} onStarted={started} onCancel={() => setLevel(null)} />
      )}
    </div>
  );
}
