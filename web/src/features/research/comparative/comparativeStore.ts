// The comparative screen's job: started, followed through its own listener
// on jobs/{id} and reopened by id, with the research stores' rules (a late
// answer never overwrites newer state; the page never cancels a job on the
// service, it only stops following it).
import { create } from "zustand";

import { createSearchJob } from "../../../api/client";
import { cloud } from "../../../cloud";
import { registerReset } from "../../../stores/registry";
import { useToastStore } from "../../../ui/toasts";
import { isJobId } from "../../jobs/jobStore";
import { hasOutput, jobErrorText, markJobViewed, readJob, startedAtMillis } from "../follow";
import { list, obj, queryQuote, str, toDecisionItem, type DecisionItem } from "../items";
import { COUNTRIES, countryOfCollection, type Country } from "./countries";

type Rec = Record<string, unknown>;
export type Status = "idle" | "processing" | "completed" | "error";

export interface ComparativeState {
  country: Country;
  chip: string;
  question: string;
  project: string | null;
  comparative: boolean;
  status: Status;
  startedAt: number | null;
  jobId: string | null;
  opening: string | null;
  sources: DecisionItem[];
  answer: string;
  processingTime: number | null;
  error: string | null;
  stop: (() => void) | null;
}

const initial = {
  country: COUNTRIES[0],
  chip: "bgh_straf",
  question: "",
  project: null,
  comparative: false,
  status: "idle" as Status,
  startedAt: null,
  jobId: null,
  opening: null,
  sources: [],
  answer: "",
  processingTime: null,
  error: null,
  stop: null,
};

export const useComparativeStore = create<ComparativeState>()(() => ({ ...initial }));
const set = useComparativeStore.setState;
const get = useComparativeStore.getState;

export const searchedCollection = (s: Pick<ComparativeState, "country" | "chip">) => (s.country.key === "de" ? s.chip : s.country.chips[0].key);
const titleOf = (s: ComparativeState) => (s.comparative ? "Karşılaştırmalı Analiz" : `${s.country.title} Analizi`);

function stopFollowing(): void {
  const stop = get().stop;
  if (stop) {
    stop();
    set({ stop: null });
  }
}

function apply(doc: Rec): void {
  const output = obj(doc.output);
  const t = output.processing_time;
  set({
    status: "completed",
    sources: list(output.sources).map((r) => toDecisionItem(r)),
    answer: str(output.answer),
    processingTime: typeof t === "number" && Number.isFinite(t) ? t : null,
    error: null,
    startedAt: null,
  });
}

function follow(jobId: string, toastTitle: string): void {
  if (!isJobId(jobId)) return;
  let stopped = false;
  const unsubscribe = cloud().docs.onDoc(
    `jobs/${jobId}`,
    (snap) => {
      if (stopped || !snap.exists || !snap.data) return;
      const doc = snap.data;
      if (get().jobId !== jobId) return stop();
      if (doc.status === "completed" && hasOutput(doc)) {
        stop();
        apply(doc);
        useToastStore.getState().addToast({ type: "success", title: toastTitle, message: `"${queryQuote(get().question)}"`, link: "/dashboard/search/comparative" });
      } else if (doc.status === "failed") {
        stop();
        set({ error: jobErrorText(doc.error, "Analiz başarısız oldu"), status: "error" });
      }
    },
    () => {
      if (stopped) return;
      stop();
      set({ error: "Bağlantı hatası. Lütfen sayfayı yenileyin.", status: "error" });
    },
  );
  const stop = () => {
    if (stopped) return;
    stopped = true;
    unsubscribe();
    if (get().stop === stop) set({ stop: null });
  };
  set({ stop });
}

export const comparativeActions = {
  setCountry: (country: Country) => set({ country, chip: country.chips[0].key }),
  setChip: (chip: string) => set({ chip }),
  setQuestion: (question: string) => set({ question }),
  setProject: (project: string | null) => set({ project }),

  async start(): Promise<void> {
    const s = get();
    const question = s.question.trim();
    if (!question) return;
    stopFollowing();
    set({ jobId: null, opening: null, sources: [], answer: "", error: null, processingTime: null, comparative: false, status: "processing", startedAt: Date.now() });
    const collection = searchedCollection(s);
    try {
      const { job_id } = await createSearchJob(question, [collection], "bgh_report", { projectId: s.project ?? undefined });
      const now = get();
      if (now.status !== "processing" || now.jobId || now.opening) return void markJobViewed(job_id);
      set({ jobId: job_id });
      follow(job_id, `${now.country.title} Analizi tamamlandı`);
    } catch (e) {
      if (get().status !== "processing" || get().jobId) return;
      set({ error: (e instanceof Error && e.message) || "Job oluşturulamadı", status: "error" });
    }
  },

  cancel(): void {
    stopFollowing();
    void markJobViewed(get().jobId);
    set({ status: "idle", jobId: null, opening: null, startedAt: null });
  },

  back(): void {
    stopFollowing();
    set({ status: "idle", jobId: null, opening: null, question: "", answer: "", sources: [], error: null, comparative: false });
  },

  async open(jobId: string): Promise<void> {
    const s = get();
    if (s.jobId === jobId && !s.opening && (s.status === "completed" || s.status === "processing")) return;
    stopFollowing();
    set({ jobId, opening: jobId, sources: [], answer: "", error: null, status: "idle" });
    const r = await readJob(jobId);
    if (get().opening !== jobId) return;
    if (r.kind === "error") {
      if (r.text !== "Bu rapora erişim yetkiniz yok.") console.error("Failed to open job:", r.text);
      return void set({ opening: null, status: "error", error: r.text });
    }
    if (r.kind === "missing") return void set({ opening: null, status: "error", error: "Rapor bulunamadı." });
    const doc = r.doc;
    const input = obj(doc.input);
    const { country, chip } = countryOfCollection(str(input.collection) || "bgh_straf");
    const comparative = input.mode === "comparative";
    const form = { question: str(input.query), country, chip, comparative, opening: null };
    if (doc.status === "completed" && hasOutput(doc)) {
      set(form);
      apply(doc);
    } else if (doc.status === "pending" || doc.status === "processing") {
      set({ ...form, status: "processing", startedAt: startedAtMillis(doc.createdAt) });
      follow(jobId, comparative ? "Karşılaştırmalı Analiz tamamlandı" : "Analiz tamamlandı");
    } else {
      set({ ...form, status: "error", error: jobErrorText(doc.error, "Bu araştırma tamamlanamadı.") });
    }
  },
};

export { titleOf as resultTitle };

registerReset(() => {
  stopFollowing();
  set({ ...initial });
});
