// The case file's long work: one topic's research, the bulk research (three
// at a time) followed by the synthesis, added documents and the petition.
// Each waits a fixed time and then lets the service go on alone: the user
// is told the work continues and a notification will come. Failures reach
// the screen as Error objects carrying the user's sentence.
import { addFilesToDocument, generatePetitionFromDocument, synthesizeDocumentJob, type InlineFile } from "./documentApi";
import { base64Of, fileType } from "./files";
import { raceTimeout, waitErrorText, waitForJob, WaitTimeout } from "./jobWait";

export const RESEARCH_WAIT_MS = 300_000;
export const SYNTHESIS_WAIT_MS = 240_000;
export const DOCUMENTS_WAIT_MS = 240_000;
export const PETITION_WAIT_MS = 180_000;
export const BULK_WORKERS = 3;

type Rec = Record<string, unknown>;
const text = (v: unknown) => (typeof v === "string" ? v : "");

export type ResearchTopic = (index: number, engine?: string) => Promise<void>;

export async function researchOne(research: ResearchTopic, index: number, engine?: string): Promise<void> {
  try {
    await raceTimeout(research(index, engine), RESEARCH_WAIT_MS);
  } catch (e) {
    if (e instanceof WaitTimeout) throw new Error("Araştırma beklenenden uzun sürüyor. Arka planda devam ediyor; bitince bildirim gelecek.");
    throw new Error((e instanceof Error && e.message) || "Konu araştırılamadı.");
  }
}

export const topicKey = (title: unknown) => text(title).trim().toLocaleLowerCase("tr-TR");

export interface BulkInput {
  // The file's current topics, read again before each one starts.
  topics: () => Rec[];
  pending: string[]; // normalised titles
  research: ResearchTopic;
  engine?: string;
  synthesize: () => Promise<void>;
  // Told when some titles failed but the synthesis goes on.
  onPartial?: (message: string) => void;
}

// Pending titles researched by at most three workers, then the synthesis.
export async function bulkResearch(input: BulkInput): Promise<void> {
  if (input.pending.length === 0) throw new Error("Araştırılacak bekleyen konu kalmadı.");
  const queue = [...input.pending];
  const failed: string[] = [];
  const worker = async () => {
    for (let key = queue.shift(); key !== undefined; key = queue.shift()) {
      const topics = input.topics();
      const index = topics.findIndex((t) => topicKey(t.baslik) === key);
      if (index < 0 || text(topics[index].reportAnswer).trim()) continue;
      try {
        await researchOne(input.research, index, input.engine);
      } catch {
        failed.push(key);
      }
    }
  };
  try {
    await Promise.all(Array.from({ length: Math.min(BULK_WORKERS, queue.length) }, worker));
  } catch (e) {
    throw new Error((e instanceof Error && e.message) || "Araştırma tamamlanamadı. Kalan konuları tek tek çalıştırabilirsiniz.");
  }
  if (failed.length === input.pending.length) throw new Error("Hiçbir konu araştırılamadı.");
  if (failed.length > 0) input.onPartial?.(`${failed.length} konu araştırılamadı; kalanlarla sentez yapılıyor. Eksik konuları tek tek çalıştırabilirsiniz.`);
  await input.synthesize();
}

async function startAndWait(start: () => Promise<{ job_id: string }>, ms: number, texts: { timeout: string; failed: string; lost: string }): Promise<Rec> {
  let jobId: string;
  try {
    jobId = (await start()).job_id;
  } catch (e) {
    throw new Error((e instanceof Error && e.message) || texts.failed);
  }
  try {
    return await waitForJob(jobId, ms);
  } catch (e) {
    throw new Error(waitErrorText(e, texts));
  }
}

export function synthesize(docId: string): Promise<Rec> {
  return startAndWait(() => synthesizeDocumentJob(docId), SYNTHESIS_WAIT_MS, {
    timeout: "Sentez beklenenden uzun sürüyor. Arka planda devam ediyor; bitince bildirim gelecek.",
    failed: "Sentez oluşturulamadı.",
    lost: "Sentez durumu izlenemedi. Hazır olunca bildirim gelecek.",
  });
}

export async function addDocuments(docId: string, files: File[]): Promise<Rec> {
  const inline: InlineFile[] = [];
  for (const f of files) {
    try {
      if (f.size === 0) throw new Error("empty");
      inline.push({ file_base64: await base64Of(f), file_mime_type: fileType(f) });
    } catch {
      throw new Error(`${f.name} okunamadı`);
    }
  }
  return startAndWait(() => addFilesToDocument(docId, { files: inline }), DOCUMENTS_WAIT_MS, {
    timeout: "Belge ekleme beklenenden uzun sürüyor. Arka planda devam ediyor; bitince bildirim gelecek.",
    failed: "Belge eklenemedi.",
    lost: "Belge ekleme durumu izlenemedi. Hazır olunca bildirim gelecek.",
  });
}

export function generatePetition(docId: string): Promise<Rec> {
  return startAndWait(() => generatePetitionFromDocument(docId), PETITION_WAIT_MS, {
    timeout: "Dilekçe hâlâ hazırlanıyor. Hazır olunca bildirim gelecek.",
    failed: "Dilekçe oluşturulamadı.",
    lost: "Dilekçe durumu izlenemedi. Hazır olunca bildirim gelecek.",
  });
}
