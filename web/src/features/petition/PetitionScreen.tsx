// "Dilekçe Yaz" (/dashboard/dilekce): the user's account of the case and up
// to ten documents go to the service as one petition job; while it runs the
// stages and the flow animation show, and the finished petition opens in
// its case file.
import { useEffect, useRef, useState } from "react";

import { cloud } from "../../cloud";
import { useAppRouter, useQueryParams } from "../../services/router";
import { isStaffAccount } from "../../services/staff";
import { AppLink } from "../shell/AppLink";
import { useAuth } from "../auth/AuthProvider";
import { PREFILL_KEY } from "../jobs/NextStepCard";
import { ProjectPicker } from "../research/pickers/ProjectPicker";
import { fetchStyleProfile, startPetitionFlow } from "../casefile/documentApi";
import { fileType, MAX_FILES, newRecordId, takeFiles, UPLOAD_TYPES } from "../casefile/files";
import { FileChooser } from "../casefile/FileChooser";
import { jobErrorMessage } from "../casefile/jobWait";
import { PetitionWaiting } from "./PetitionWaiting";

const PETITION_TYPES = Object.fromEntries(Object.entries(UPLOAD_TYPES).filter(([m]) => m !== "image/tiff"));
const MIN_CHARS = 10;
const PLACEHOLDER = "Durumunu anlat... Örnek: Kiracım 6 aydır kira ödemiyor, iki kez ihtarname gönderdim. Tahliye ve birikmiş kiraların tahsili için dava açmak istiyorum.";

export interface Chosen {
  id: string;
  name: string;
  mime: string;
  size: number;
  file: File;
}

const chosenId = () => `f_${Date.now()}_${Math.random().toString(36).slice(2, 8).padEnd(6, "0")}`;
const extOf = (mime: string) => (mime.includes("wordprocessingml") ? "docx" : mime.split("/")[1] || "bin");

// The chat's hand-over is read once and removed; a second mount in the
// same moment (the development double render) sees the same text.
let taken: { text: string; at: number } | null = null;
function readPrefill(): string | null {
  try {
    const text = sessionStorage.getItem(PREFILL_KEY);
    sessionStorage.removeItem(PREFILL_KEY);
    if (text !== null) taken = { text, at: Date.now() };
    else if (taken && Date.now() - taken.at < 1000) return taken.text;
    return text;
  } catch {
    return null;
  }
}

export function PetitionScreen() {
  const { user } = useAuth();
  const router = useAppRouter();
  const params = useQueryParams();
  const staff = isStaffAccount(user?.email);
  const [fromChat] = useState(() => (params.get("from") === "chat" ? readPrefill() : null));
  const [text, setText] = useState(fromChat ?? "");
  const [files, setFiles] = useState<Chosen[]>([]);
  const [projectId, setProjectId] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [waiting, setWaiting] = useState(false);
  const [uploading, setUploading] = useState<{ done: number; total: number } | null>(null);
  const [job, setJob] = useState<{ id: string; progress: Record<string, unknown> } | null>(null);
  const [style, setStyle] = useState<Record<string, unknown> | null | undefined>(undefined);
  const stopRef = useRef<(() => void) | null>(null);

  useEffect(() => () => stopRef.current?.(), []);
  useEffect(() => {
    if (!staff) return;
    fetchStyleProfile().then(setStyle, () => setStyle(null));
  }, [staff]);

  const add = (list: File[]) => {
    const taken = takeFiles(
      list,
      files.length,
      { type: (n) => `Desteklenmeyen dosya türü: ${n}. PDF, DOCX, UDF, JPEG, PNG, WebP kabul edilir.`, size: (n) => `${n}: Dosya boyutu en fazla 20MB olabilir.` },
      PETITION_TYPES,
    );
    if (taken.accepted.length) setFiles((f) => [...f, ...taken.accepted.map((file) => ({ id: chosenId(), name: file.name, mime: fileType(file), size: file.size, file }))]);
    if (taken.alert) window.alert(taken.alert);
  };

  const stopFollowing = () => {
    stopRef.current?.();
    stopRef.current = null;
  };

  const submit = async () => {
    const description = text.trim();
    if (description.length < MIN_CHARS) {
      window.alert("Lütfen en az 10 karakterlik bir açıklama yazın.");
      return;
    }
    setError(null);
    setWaiting(true);
    setJob(null);
    let jobId: string;
    try {
      const uid = cloud().auth.currentUser()?.uid;
      if (!uid) throw new Error("Oturum bulunamadı. Lütfen tekrar giriş yapın.");
      const recordId = newRecordId();
      const paths: string[] = [];
      const list = files.slice(0, MAX_FILES);
      for (let i = 0; i < list.length; i++) {
        setUploading({ done: i, total: list.length });
        const path = `documents/${uid}/${recordId}/file_${i}.${extOf(list[i].mime)}`;
        await cloud().storage.upload(path, new Uint8Array(await list[i].file.arrayBuffer()), list[i].mime);
        paths.push(path);
      }
      setUploading(null);
      jobId = (await startPetitionFlow(description, paths, projectId, false, recordId)).job_id;
    } catch (e) {
      setUploading(null);
      setWaiting(false);
      setError((e instanceof Error && e.message) || "Dilekçe başlatılamadı");
      return;
    }
    setJob({ id: jobId, progress: {} });
    stopFollowing();
    stopRef.current = cloud().docs.onDoc(
      `jobs/${jobId}`,
      (snap) => {
        const doc = snap.data;
        if (!doc) return;
        const progress = doc.progress && typeof doc.progress === "object" ? (doc.progress as Record<string, unknown>) : {};
        setJob({ id: jobId, progress });
        if (doc.status === "completed") {
          stopFollowing();
          const out = (doc.output ?? {}) as Record<string, unknown>;
          const docId = typeof out.doc_id === "string" && out.doc_id && !out.doc_id.includes("/") ? out.doc_id : null;
          router.push(docId ? `/dashboard/dava/${encodeURIComponent(docId)}?job=${encodeURIComponent(jobId)}` : `/dashboard/editor?petitionJobId=${encodeURIComponent(jobId)}`);
        } else if (doc.status === "failed") {
          stopFollowing();
          setWaiting(false);
          setError(jobErrorMessage(doc.error) || "Dilekçe oluşturulamadı.");
        }
      },
      (e) => {
        console.error("[dilekce] listener error:", e);
        setError("Bağlantı hatası. Sayfayı yenileyin.");
      },
    );
  };

  if (waiting)
    return (
      <PetitionWaiting
        stage={job ? String(job.progress.stage ?? "analyzing") : "submitting"}
        progress={job?.progress ?? {}}
        files={files.length}
        uploading={uploading}
        error={error}
        onLeave={() => {
          stopFollowing();
          setWaiting(false);
        }}
      />
    );

  const ok = text.trim().length >= MIN_CHARS;
  return (
    <section className="mx-auto flex h-full w-full max-w-3xl flex-col gap-4 overflow-y-auto px-4 py-6" data-petition-form>
      <header className="flex items-start gap-3">
        <div className="flex-1">
          <h1 className="font-serif text-2xl">Dilekçe Yaz</h1>
          <p className="text-sm text-(--zelt-label)">Durumunu anlat, dosyalarını yükle. AI dilekçeni baştan sona hazırlasın.</p>
          <p className="mt-1 text-xs text-(--zelt-label)">
            Araştırma konularını kendin seçmek istersen <AppLink href="/dashboard/search/document" className="text-(--color-accent)">Dosya Araştırması</AppLink>'nı kullanabilirsin.
          </p>
        </div>
        <AppLink href="/dashboard/dava" className="shrink-0 rounded-lg border border-(--color-border) px-3 py-1.5 text-sm">
          Dava dosyaları
        </AppLink>
      </header>
      {fromChat !== null && <p className="rounded-lg bg-(--zelt-tile) px-3 py-2 text-sm" data-from-chat>Sohbetten aktarıldı — eksikleri tamamlayıp belgelerinizi ekleyebilirsiniz.</p>}
      {error && (
        <p role="alert" className="rounded-lg border border-red-300 bg-red-50 px-3 py-2 text-sm text-red-800">
          {error}
        </p>
      )}
      <textarea
        aria-label="Durumunu anlat"
        className="min-h-48 w-full resize-y rounded-xl border border-(--color-border) bg-(--color-card) p-3 text-sm"
        placeholder={PLACEHOLDER}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onDragOver={(e) => e.preventDefault()}
        onDrop={(e) => {
          if (!e.dataTransfer.files.length) return;
          e.preventDefault();
          add(Array.from(e.dataTransfer.files));
        }}
      />
      {files.length > 0 && (
        <ul className="flex list-none flex-col gap-1.5 p-0" aria-label="Eklenen belgeler">
          {files.map((f) => (
            <li key={f.id} className="flex items-center gap-2 rounded-lg border border-(--color-border) px-3 py-1.5 text-sm">
              <span aria-hidden="true">📄</span>
              <span className="min-w-0 flex-1 truncate">{f.name}</span>
              <span className="text-xs text-(--zelt-label)">{PETITION_TYPES[f.mime]}</span>
              <button type="button" aria-label={`${f.name} kaldır`} onClick={() => setFiles((l) => l.filter((x) => x.id !== f.id))}>
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="flex flex-wrap items-center gap-2">
        <FileChooser
          className="rounded-lg border border-(--color-border) px-3 py-1.5 text-sm disabled:opacity-50"
          disabled={files.length >= MAX_FILES}
          accept=".pdf,.jpg,.jpeg,.png,.webp,.docx,.udf"
          marker="petition-files"
          onFiles={add}
        >
          Belge Ekle ({files.length}/10)
        </FileChooser>
        <ProjectPicker value={projectId} onChange={setProjectId} compact />
        {staff && style !== undefined && (
          <AppLink href="/dashboard/settings/uslup-profili" className="text-xs text-(--color-accent)" title={style ? `Üslup profilim aktif (${typeof style.ton_etiketi === "string" && style.ton_etiketi ? style.ton_etiketi : "profil"})` : "Üslup profilini ayarla"}>
            {style ? "Üslubum" : "Üslup ayarla"}
          </AppLink>
        )}
      </div>
      <button type="button" className="self-start rounded-lg bg-(--color-accent) px-5 py-2 text-sm font-medium text-white disabled:opacity-50" disabled={!ok} onClick={() => void submit()}>
        Dilekçe Yaz
      </button>
      <p className="text-xs text-(--zelt-label)">
        AI dosyalarını okur, hukuki konuları çıkarır, emsal araştırması yapar ve dilekçeni yazar.
        <br />
        Tahmini süre: ~10 dakika. Hazır olduğunda bildirim alır, taslaklarında bulursun.
      </p>
    </section>
  );
}

export default PetitionScreen;
