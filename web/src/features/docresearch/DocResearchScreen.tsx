// "Kapsamlı Hukuki Analiz" (/dashboard/search/document): the user's account
// of the case and up to ten documents; the analysis becomes a case file,
// which opens as soon as it is written (else the analysis stays here).
import { Suspense, useEffect, useRef, useState } from "react";

import { useAppRouter, useQueryParams } from "../../services/router";
import { AppLink } from "../shell/AppLink";
import { takeDroppedFiles } from "../shell/droppedFiles";
import { ProjectPicker } from "../research/pickers/ProjectPicker";
import { ReportOpeningSkeleton } from "../research/pickers/CollectionPicker";
import { ProcessingView } from "../research/processing";
import { fetchEvrakQuota, type Quota } from "../casefile/documentApi";
import { FileChooser } from "../casefile/FileChooser";
import { fileType, MAX_FILES, MAX_PAGES, readPages, takeFiles, UPLOAD_TYPES } from "../casefile/files";
import { useDocumentAnalysisStore, type Selected } from "./store";
import { TopicsView } from "./TopicsView";

const MAX_CHARS = 30_000;
const SHELF_KEY = "velorin:raf-secim";

function readShelf(): Selected[] {
  try {
    const raw = sessionStorage.getItem(SHELF_KEY);
    sessionStorage.removeItem(SHELF_KEY);
    const list = raw ? JSON.parse(raw) : [];
    return Array.isArray(list)
      ? list
          .filter((f) => f && typeof f.storagePath === "string" && typeof f.name === "string")
          .slice(0, MAX_FILES)
          .map((f) => ({ name: f.name, mime: String(f.mime ?? ""), pages: Number(f.pages) || 1, storagePath: f.storagePath }))
      : [];
  } catch {
    return [];
  }
}

const STEPS = [
  { id: "read", title: "Belgeler okunuyor ve hukuki konular çıkarılıyor", status: "active" as const },
  { id: "pick", title: "Konu seçimi — araştırılacak başlıkları sen belirleyeceksin", status: "pending" as const },
  { id: "research", title: "İçtihat araştırması ve sentez raporu", status: "pending" as const },
];

export function DocResearchScreen() {
  const s = useDocumentAnalysisStore();
  const router = useAppRouter();
  const params = useQueryParams();
  const [text, setText] = useState("");
  const [files, setFiles] = useState<Selected[]>([]);
  const [projectId, setProjectId] = useState<string | null>(() => (params.get("raf") === "1" ? params.get("projectId") : null));
  const [quota, setQuota] = useState<Quota | null | undefined>(undefined);
  const mounted = useRef(false);

  const add = async (list: File[], held: number) => {
    const taken = takeFiles(list, held, { type: () => "Desteklenen dosya türleri: PDF, DOCX, UDF, JPEG, PNG, WebP", size: () => "Dosya boyutu en fazla 20MB olabilir." });
    const chosen = await Promise.all(taken.accepted.map(async (file) => ({ file, name: file.name, mime: fileType(file), pages: await readPages(file, fileType(file)) })));
    if (chosen.length) setFiles((f) => [...f, ...chosen].slice(0, MAX_FILES));
    if (taken.alert) window.alert(taken.alert);
  };

  useEffect(() => {
    if (mounted.current) return;
    mounted.current = true;
    if (params.get("raf") === "1") setFiles(readShelf());
    const dropped = takeDroppedFiles();
    if (dropped?.length) void add(dropped, 0);
    fetchEvrakQuota().then(setQuota, () => setQuota(null));
    // Once, on opening.
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (s.overallStatus === "topics" && s._firestoreDocId) {
      const id = s._firestoreDocId;
      s.reset();
      router.replace(`/dashboard/dava/${encodeURIComponent(id)}`);
    }
  }, [s, router]);

  if (s.overallStatus === "analyzing") {
    if (s.yuklemeIlerlemesi)
      return (
        <section className="flex h-full flex-col items-center justify-center gap-2" data-uploading>
          <div className="font-medium">Belgeler yükleniyor…</div>
          <div className="text-sm text-(--zelt-label)">
            {s.yuklemeIlerlemesi.done} / {s.yuklemeIlerlemesi.total}
          </div>
        </section>
      );
    return (
      <Suspense fallback={<ReportOpeningSkeleton label="Yükleniyor…" />}>
        <ProcessingView
          title="Belgeler analiz ediliyor"
          description="AI belgeleri okuyor ve araştırma konularını çıkarıyor. 30-90 saniye sürebilir; analiz arka planda devam eder, sayfa kapansa bile sonuç kaybolmaz."
          steps={STEPS}
        />
      </Suspense>
    );
  }
  if (s.overallStatus === "topics") return <TopicsView />;

  const pages = files.reduce((n, f) => n + f.pages, 0);
  const hasFiles = files.length > 0;
  const start = () => {
    if (pages > MAX_PAGES) {
      window.alert(`Toplam sayfa sayısı (${pages}) 200'ü aşıyor. Lütfen daha az dosya yükleyin.`);
      return;
    }
    void s.analyzeFiles(files, text.trim(), projectId);
  };
  return (
    <section className="mx-auto flex h-full w-full max-w-3xl flex-col gap-4 overflow-y-auto px-4 py-6" data-doc-research>
      <header className="flex items-start gap-3">
        <div className="flex-1">
          <h1 className="font-serif text-2xl">Kapsamlı Hukuki Analiz</h1>
          <p className="text-sm text-(--zelt-label)">Olayınızı anlatın, isterseniz belge de ekleyin — AI hukuki problemleri belirlesin</p>
        </div>
        <AppLink href="/dashboard/reports/document-analysis" className="shrink-0 rounded-lg border border-(--color-border) px-3 py-1.5 text-sm">
          Arşiv
        </AppLink>
      </header>
      {s.overallStatus === "error" && (
        <div role="alert" className="rounded-lg border border-red-300 bg-red-50 px-3 py-2 text-sm text-red-800">
          <strong>Analiz hatası</strong> {s.error}
        </div>
      )}
      <label className="flex flex-col gap-1 text-sm">
        <span className="font-medium">{hasFiles ? "Bu belgelerle ne yapmak istiyorsunuz?" : "Olayı ve hukuki sorunu anlatın"}</span>
        <textarea required maxLength={MAX_CHARS} className="min-h-40 resize-y rounded-xl border border-(--color-border) bg-(--color-card) p-3" value={text} onChange={(e) => setText(e.target.value)} />
        <span className="text-xs text-(--zelt-label)">{hasFiles ? "Amacınızı belirtmeniz, AI'nin doğru araştırma konularını çıkarmasını sağlar." : "Olayı ne kadar detaylı anlatırsanız, araştırma konuları o kadar isabetli olur."}</span>
        {text.length > MAX_CHARS * 0.8 && (
          <span className={`self-end text-xs ${text.length >= MAX_CHARS ? "text-red-700" : "text-(--zelt-label)"}`} data-counter>
            {text.length} / {MAX_CHARS}
          </span>
        )}
      </label>
      <div
        className="flex flex-col gap-2 rounded-xl border-2 border-dashed border-(--color-border) p-4 text-sm"
        onDragOver={(e) => e.preventDefault()}
        onDrop={(e) => {
          e.preventDefault();
          void add(Array.from(e.dataTransfer.files), files.length);
        }}
        data-drop-zone
      >
        {files.length > 0 && (
          <ul className="flex list-none flex-col gap-1 p-0" aria-label="Seçilen belgeler">
            {files.map((f, i) => (
              <li key={`${f.name}-${i}`} className="flex items-center gap-2">
                <span className="rounded bg-(--zelt-tile) px-1.5 text-xs">{UPLOAD_TYPES[f.mime] ?? "?"}</span>
                <span className="min-w-0 flex-1 truncate">{f.name}</span>
                <span className="text-xs text-(--zelt-label)">{f.file ? `${Math.max(1, Math.round(f.file.size / 1024))} KB` : "evrak rafından"}</span>
                <span className="text-xs text-(--zelt-label)">~{f.pages} s.</span>
                <button type="button" aria-label={`${f.name} kaldır`} onClick={() => setFiles((l) => l.filter((_, j) => j !== i))}>
                  ×
                </button>
              </li>
            ))}
          </ul>
        )}
        <FileChooser
          className="self-start rounded-lg border border-(--color-border) px-3 py-1.5 disabled:opacity-50"
          disabled={files.length >= MAX_FILES}
          accept=".pdf,.docx,.doc,.udf,.jpg,.jpeg,.png,.webp,.tif,.tiff"
          marker="doc-files"
          onFiles={(list) => void add(list, files.length)}
        >
          {files.length >= MAX_FILES ? "10/10 dosya" : "Dosya ekle (maks. 10)"}
        </FileChooser>
        {hasFiles && <span className="text-xs">Toplam: ~{pages} sayfa</span>}
        <span className="text-xs text-(--zelt-label)">PDF, DOCX, UDF, JPEG, PNG, WebP · Maks. 20MB/dosya</span>
        <span className="text-xs text-(--zelt-label)">
          Yüklediğiniz belgeler yapay zeka ile analiz edilir ve işlem sonrası saklanmaz. Kişisel veri içeren (TC kimlik no, ad-soyad, adres vb.) belgeleri yüklemeden önce anonimleştirmeniz önerilir.
        </span>
        {quota !== undefined && (
          <span className="text-xs text-(--zelt-label)">
            {quota?.canUpload ? "Belgelerinizin asılları dosyada saklanır ve sonradan yeni belge ekleyebilirsiniz; evrak alanınızdan düşer." : "Belgelerinizin asılları analiz sonrası silinir (özetleri dosyada kalır)."}
          </span>
        )}
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <ProjectPicker value={projectId} onChange={setProjectId} compact />
        <button type="button" className="ml-auto rounded-lg bg-(--color-accent) px-5 py-2 text-sm font-medium text-white disabled:opacity-50" disabled={!text.trim()} onClick={start}>
          Analiz Et
        </button>
      </div>
    </section>
  );
}

export default DocResearchScreen;
