// Edits of a document analysis (users/{uid}/document-analyses/{id}) and the
// research of one of its topics. Every edit of the topic list runs in a
// database transaction, so two windows editing at once cannot drop each
// other's topics.
import { createSearchJob, deleteDocumentAnalysis } from "../../api/client";
import { cloud, serverTimestamp, type DocData } from "../../cloud";

export const NOT_AUTHENTICATED = "User not authenticated";
const TITLE_LIMIT = 200;
const RENAME_LIMIT = 120;
const KEPT_SOURCES = 100;

type Rec = Record<string, unknown>;
const text = (v: unknown): string => (typeof v === "string" ? v : "");
const obj = (v: unknown): Rec => (v && typeof v === "object" && !Array.isArray(v) ? (v as Rec) : {});

// Ids come from the list and from routes: each must stay one path segment.
function segment(id: string): string {
  if (!id || id === "." || id === ".." || id.includes("/")) throw new Error("Dosya bulunamadı");
  return id;
}

function analysisPath(uid: string | null, id: string): string {
  if (!uid) throw new Error(NOT_AUTHENTICATED);
  return `users/${segment(uid)}/document-analyses/${segment(id)}`;
}

const topicsOf = (data: DocData | null): Rec[] => (Array.isArray(data?.topics) ? (data!.topics as unknown[]).map(obj) : []);
const turkishKey = (s: string) => s.trim().toLocaleLowerCase("tr-TR");

export async function deleteAnalysis(uid: string | null, id: string): Promise<void> {
  analysisPath(uid, id);
  await deleteDocumentAnalysis(id);
}

export async function renameAnalysis(uid: string | null, id: string, title: string): Promise<void> {
  await cloud().docs.update(analysisPath(uid, id), { title: title.trim().slice(0, RENAME_LIMIT), updatedAt: serverTimestamp() });
}

export async function updateProjectId(uid: string | null, id: string, projectId: string | null): Promise<void> {
  await cloud().docs.update(analysisPath(uid, id), { projectId, updatedAt: serverTimestamp() });
}

export async function addTopic(uid: string | null, id: string, title: string, collection: string): Promise<number> {
  const path = analysisPath(uid, id);
  return cloud().docs.runTransaction(async (tx) => {
    const snap = await tx.get(path);
    if (!snap.exists) throw new Error("Dosya bulunamadı");
    const topics = topicsOf(snap.data);
    const key = turkishKey(title);
    const existing = topics.findIndex((t) => turkishKey(text(t.baslik)) === key);
    if (existing >= 0) return existing;
    const cut = title.trim().slice(0, TITLE_LIMIT);
    topics.push({ baslik: cut, aciklama: "Kullanıcının eklediği konu", koleksiyon: collection, arama_sorgusu: cut, oncelik: "destekleyici" });
    tx.update(path, { topics, updatedAt: serverTimestamp() });
    return topics.length - 1;
  });
}

export async function removeTopic(uid: string | null, id: string, index: number): Promise<void> {
  const path = analysisPath(uid, id);
  await cloud().docs.runTransaction(async (tx) => {
    const snap = await tx.get(path);
    if (!snap.exists) throw new Error("Dosya bulunamadı");
    const topics = topicsOf(snap.data);
    if (!Number.isInteger(index) || index < 0 || index >= topics.length) throw new Error("Konu bulunamadı");
    if (text(topics[index].reportAnswer).trim()) throw new Error("Araştırılmış konu silinemez.");
    topics.splice(index, 1);
    tx.update(path, { topics, updatedAt: serverTimestamp() });
  });
}

function keptSource(entry: unknown): Rec {
  const s = obj(entry);
  const id = typeof s.id === "string" || typeof s.id === "number" ? s.id : "";
  const out: Rec = { id };
  for (const field of ["daire", "court", "esas_no", "karar_no", "tarih", "sonuc", "dava_adi"]) out[field] = text(s[field]);
  out.yil = typeof s.yil === "number" ? s.yil : 0;
  out.score = typeof s.score === "number" ? s.score : 0;
  return out;
}

// Writes fields into one topic, in a transaction; `when` decides from the
// stored topic whether to write at all.
async function patchTopic(path: string, index: number, fields: Rec, when: (topic: Rec) => boolean = () => true): Promise<void> {
  await cloud().docs.runTransaction(async (tx) => {
    const snap = await tx.get(path);
    if (!snap.exists) throw new Error("Dosya bulunamadı");
    const topics = topicsOf(snap.data);
    if (!topics[index]) throw new Error("Konu bulunamadı");
    if (!when(topics[index])) return;
    topics[index] = { ...topics[index], ...fields };
    tx.update(path, { topics, updatedAt: serverTimestamp() });
  });
}

export async function researchTopic(uid: string | null, id: string, index: number, engine?: string): Promise<void> {
  const path = analysisPath(uid, id);
  const snap = await cloud().docs.get(path);
  if (!snap.exists) throw new Error("Analiz bulunamadı");
  const data = snap.data ?? {};
  const topic = topicsOf(data)[index];
  if (!Number.isInteger(index) || !topic) throw new Error("Konu bulunamadı");

  const context = [
    text(data.userIntent) && `Kullanıcının amacı: ${text(data.userIntent)}`,
    text(data.belge_ozeti) && `Belge özeti: ${text(data.belge_ozeti)}`,
    text(data.izahat) && `Hukuki değerlendirme: ${text(data.izahat)}`,
    text(topic.aciklama) && `Bu konu: ${text(topic.aciklama)}`,
  ]
    .filter(Boolean)
    .join("\n\n");
  const job = await createSearchJob(text(topic.arama_sorgusu), [text(topic.koleksiyon)], "document-report", {
    context,
    docId: id,
    topicIndex: index,
    engine,
  });
  const jobId = job.job_id;
  if (typeof jobId !== "string" || !jobId || jobId.includes("/") || jobId === "." || jobId === "..") throw new Error("Araştırma başarısız oldu");

  await patchTopic(path, index, { researchJobId: jobId, researchStartedAt: Date.now() }).catch(() => {});

  // Only a topic still marked with this job loses its marks: a newer
  // research of the same topic keeps its own.
  const clearMarks = () =>
    patchTopic(path, index, { researchJobId: null, researchStartedAt: null }, (t) => t.researchJobId === jobId).catch(() => {});

  await new Promise<void>((resolve, reject) => {
    let done = false;
    let stop: () => void = () => {};
    const finish = (work: () => Promise<void>) => {
      if (done) return;
      done = true;
      stop();
      void work().then(resolve, reject);
    };
    stop = cloud().docs.onDoc(
      `jobs/${jobId}`,
      (s) => {
        if (!s.exists || !s.data) return;
        const job = s.data;
        if (job.status === "completed" && job.output) {
          finish(async () => {
            const output = obj(job.output);
            const sources = Array.isArray(output.sources) ? output.sources : [];
            try {
              await patchTopic(path, index, {
                reportAnswer: text(output.answer),
                reportSources: sources.slice(0, KEPT_SOURCES).map(keptSource),
                totalFound: sources.length,
                researchedAt: Date.now(),
                researchJobId: null,
                researchStartedAt: null,
              });
            } catch (e) {
              await clearMarks();
              throw e;
            }
          });
        } else if (job.status === "failed") {
          finish(async () => {
            await clearMarks();
            const error = job.error;
            throw new Error(text(obj(error).message) || text(error) || "Araştırma başarısız oldu");
          });
        }
      },
      (e) =>
        finish(async () => {
          throw e;
        }),
    );
    if (done) stop();
  });
}
