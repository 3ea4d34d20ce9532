// "Dosyalarım" (/dashboard/dava): the user's case files with filters,
// renaming in place and deletion after a confirmation.
import { useState } from "react";

import { Modal } from "../../ui/Modal";
import { Spinner } from "../../ui/Spinner";
import { AppLink } from "../shell/AppLink";
import { useDocumentAnalyses, type DocumentAnalysis } from "../lists";
import { decisionsOf, fileTitle, list, millis, obj, text, topicsOf } from "./model";

type Filter = "all" | "petition" | "research";
const MONTHS = ["Ocak", "Şubat", "Mart", "Nisan", "Mayıs", "Haziran", "Temmuz", "Ağustos", "Eylül", "Ekim", "Kasım", "Aralık"];
const dateText = (ms: number) => {
  if (!ms) return "";
  const d = new Date(ms);
  return `${d.getDate()} ${MONTHS[d.getMonth()]} ${d.getFullYear()}`;
};

function secondLine(f: DocumentAnalysis): string {
  const p = obj(f.taraflar);
  if (text(p.davaci) && text(p.davali)) return `${text(p.davaci)} — ${text(p.davali)}`;
  return text(f.userIntent) || text(f.belge_turu) || "—";
}

function Row({ f, onRename, onDelete }: { f: DocumentAnalysis; onRename: (title: string) => Promise<void>; onDelete: () => void }) {
  const [editing, setEditing] = useState<string | null>(null);
  const topics = topicsOf(f);
  const decisions = topics.reduce((n, t) => n + decisionsOf(t), 0);
  const save = async () => {
    const title = (editing ?? "").trim();
    setEditing(null);
    if (!title) return;
    await onRename(title).catch(() => window.alert("Ad değiştirilemedi."));
  };
  return (
    <li className="group flex items-start gap-3 rounded-xl border border-(--color-border) bg-(--color-card) p-3" data-case-row>
      <div className="min-w-0 flex-1">
        {editing !== null ? (
          <input
            autoFocus
            aria-label="Dosya adı"
            maxLength={120}
            className="w-full rounded border border-(--color-border) px-2 py-1 text-sm"
            value={editing}
            onChange={(e) => setEditing(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") void save();
              if (e.key === "Escape") setEditing(null);
            }}
            onBlur={() => setEditing(null)}
          />
        ) : (
          <AppLink href={`/dashboard/dava/${encodeURIComponent(f.id)}`} className="block truncate font-medium">
            {fileTitle(f)}
          </AppLink>
        )}
        <div className="truncate text-sm text-(--zelt-label)">{secondLine(f)}</div>
        <div className="mt-1 flex flex-wrap gap-x-3 text-xs text-(--zelt-label)">
          {text(f.hukuk_dali) && <span>{text(f.hukuk_dali).replace(/_/g, " ")}</span>}
          <span>{topics.length} konu</span>
          <span>{list(f.belge_ozetleri).length} belge</span>
          {decisions > 0 && <span>{decisions} karar</span>}
          <span>{dateText(millis(f.createdAt))}</span>
        </div>
      </div>
      <div className="flex shrink-0 gap-1 text-xs">
        <button type="button" className="rounded px-2 py-1 hover:bg-(--zelt-tile)" onClick={() => setEditing(fileTitle(f))}>
          Yeniden adlandır
        </button>
        <button type="button" className="rounded px-2 py-1 text-red-700 hover:bg-(--zelt-tile)" onClick={onDelete}>
          Sil
        </button>
      </div>
    </li>
  );
}

function DeleteDialog({ onCancel, onConfirm }: { onCancel: () => void; onConfirm: () => Promise<void> }) {
  const [busy, setBusy] = useState(false);
  return (
    <Modal onClose={onCancel} labelledBy="dava-sil-baslik" className="w-[420px] max-w-[92vw] rounded-xl bg-(--color-card) p-5">
      <h2 id="dava-sil-baslik" className="font-medium">
        Dosyayı sil
      </h2>
      <p className="mt-2 text-sm">Dosyanın analizi, araştırmaları, sentez raporu ve dilekçe taslağı kalıcı olarak silinir.</p>
      <div className="mt-4 flex justify-end gap-2">
        <button type="button" className="rounded-lg border border-(--color-border) px-3 py-1.5 text-sm" onClick={onCancel}>
          Vazgeç
        </button>
        <button
          type="button"
          disabled={busy}
          className="rounded-lg bg-red-700 px-3 py-1.5 text-sm text-white"
          onClick={() => {
            setBusy(true);
            void onConfirm().finally(() => setBusy(false));
          }}
        >
          {busy ? "Siliniyor…" : "Kalıcı olarak sil"}
        </button>
      </div>
    </Modal>
  );
}

export function CaseFileList() {
  const { analyses, loading, renameAnalysis, deleteAnalysis } = useDocumentAnalyses();
  const [filter, setFilter] = useState<Filter>("all");
  const [deleting, setDeleting] = useState<string | null>(null);
  const withPetition = analyses.filter((f) => text(f.petitionText));
  const shown = filter === "all" ? analyses : filter === "petition" ? withPetition : analyses.filter((f) => !text(f.petitionText));
  const starts = (
    <div className="flex gap-2">
      <AppLink href="/dashboard/search/document" className="rounded-lg border border-(--color-border) px-3 py-1.5 text-sm">
        Dosya araştırması
      </AppLink>
      <AppLink href="/dashboard/dilekce" className="rounded-lg bg-(--color-accent) px-3 py-1.5 text-sm text-white">
        Dilekçe yaz
      </AppLink>
    </div>
  );
  return (
    <section className="mx-auto flex h-full w-full max-w-4xl flex-col gap-4 overflow-y-auto px-4 py-6" data-case-list>
      <header className="flex flex-wrap items-start gap-3">
        <div className="min-w-0 flex-1">
          <h1 className="font-serif text-2xl">Dosyalarım</h1>
          <p className="text-sm text-(--zelt-label)">Belgelerinizden doğan tüm dosyalar — araştırmalar, sentez ve dilekçe bir arada.</p>
        </div>
        {starts}
      </header>
      <div className="flex gap-1 text-sm" role="tablist">
        {(
          [
            ["all", "Tümü", analyses.length],
            ["petition", "Dilekçeli", withPetition.length],
            ["research", "Araştırma", analyses.length - withPetition.length],
          ] as const
        ).map(([key, label, n]) => (
          <button key={key} role="tab" aria-selected={filter === key} type="button" className={`rounded-full px-3 py-1 ${filter === key ? "bg-(--color-accent) text-white" : "border border-(--color-border)"}`} onClick={() => setFilter(key)}>
            {label} {n}
          </button>
        ))}
      </div>
      {loading ? (
        <Spinner />
      ) : shown.length === 0 ? (
        <div className="flex flex-col items-start gap-3 text-sm">
          <p>{analyses.length === 0 ? "Henüz dosyanız yok." : "Bu süzgeçte dosya yok."}</p>
          {starts}
        </div>
      ) : (
        <ul className="flex list-none flex-col gap-2 p-0" aria-label="Dosyalar">
          {shown.map((f) => (
            <Row key={f.id} f={f} onRename={(t) => renameAnalysis(f.id, t)} onDelete={() => setDeleting(f.id)} />
          ))}
        </ul>
      )}
      {deleting && (
        <DeleteDialog
          onCancel={() => setDeleting(null)}
          onConfirm={async () => {
            try {
              await deleteAnalysis(deleting);
              setDeleting(null);
            } catch {
              window.alert("Dosya silinemedi.");
            }
          }}
        />
      )}
    </section>
  );
}

export default CaseFileList;
