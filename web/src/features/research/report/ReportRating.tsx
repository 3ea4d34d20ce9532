// Five stars and an optional comment on a finished report, one record per
// user and report (users/{uid}/ratings/{reportId}).
import { useEffect, useMemo, useRef, useState } from "react";

import { cloud, serverTimestamp, type DocData } from "../../../cloud";
import { useAuth } from "../../auth/AuthProvider";
import { isJobId } from "../../jobs/jobStore";
import { useLiveList } from "../../lists/hooks";
import { useOutsidePress } from "../../../ui/useOutsidePress";

export const RATING_LABELS = ["", "Çok kötü", "Kötü", "Orta", "İyi", "Çok iyi"];
export type RatingRecord = DocData & { id: string };

function ratingPath(uid: string | null, reportId: string): string {
  if (!uid || !isJobId(uid)) throw new Error("User not authenticated");
  if (!isJobId(reportId)) throw new Error("Rapor bulunamadı");
  return `users/${uid}/ratings/${reportId}`;
}

export function ratingActions(uid: string | null, email: string | null | undefined) {
  return {
    saveRating: (r: { reportType: string; reportId: string; query: string; rating: number; comment?: string }) =>
      Promise.resolve().then(() => {
        const comment = (r.comment ?? "").trim();
        const record: DocData = { reportType: r.reportType, reportId: r.reportId, query: r.query, rating: r.rating, userEmail: email ?? "", createdAt: serverTimestamp() };
        if (comment) record.comment = comment;
        return cloud().docs.set(ratingPath(uid, r.reportId), record);
      }),
    removeRating: (reportId: string) => Promise.resolve().then(() => cloud().docs.delete(ratingPath(uid, reportId))),
  };
}

const recordOf = (id: string, data: DocData): RatingRecord => ({ ...data, id });

export function useReportRatings() {
  const { user } = useAuth();
  const uid = user?.id ?? null;
  const { items, loading } = useLiveList(uid, (u) => (isJobId(u) ? { collection: `users/${u}/ratings` } : null), recordOf);
  const actions = useMemo(() => ratingActions(uid, user?.email), [uid, user?.email]);
  return { ratings: items, loading, getRating: (reportId: string) => items.find((r) => r.id === reportId) ?? null, ...actions };
}

export function ReportRating({ reportType, reportId, query }: { reportType: string; reportId: string; query: string }) {
  const { getRating, saveRating, removeRating } = useReportRatings();
  const existing = getRating(reportId);
  const [open, setOpen] = useState(false);
  const [stars, setStars] = useState(0);
  const [comment, setComment] = useState("");
  const [saving, setSaving] = useState(false);
  const [thanks, setThanks] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLTextAreaElement>(null);
  useOutsidePress(box, open, () => setOpen(false));
  useEffect(() => {
    if (!thanks) return;
    const t = setTimeout(() => setThanks(false), 2500);
    return () => clearTimeout(t);
  }, [thanks]);
  const openDialog = () => {
    setStars(typeof existing?.rating === "number" ? existing.rating : 0);
    setComment(typeof existing?.comment === "string" ? existing.comment : "");
    setOpen(true);
    setTimeout(() => input.current?.focus(), 0);
  };
  const run = async (work: () => Promise<unknown>) => {
    setSaving(true);
    try {
      await work();
      setOpen(false);
      return true;
    } catch (e) {
      console.error("Rating error:", e);
      return false;
    } finally {
      setSaving(false);
    }
  };
  const given = typeof existing?.rating === "number" ? existing.rating : 0;
  return (
    <div ref={box} className="relative inline-flex" data-report-rating>
      <button type="button" onClick={openDialog} title={given ? `${given}/5 — Değerlendirmeni düzenle` : "Bu raporu değerlendir"} className="inline-flex items-center gap-1 rounded-lg border border-(--color-border) px-2 py-1 text-xs">
        {thanks ? "Teşekkürler" : given ? `★ ${given}/5` : "☆ Değerlendir"}
      </button>
      {open && (
        <div role="dialog" aria-label="Sonucu Değerlendir" className="absolute top-full right-0 z-30 mt-1 flex w-72 flex-col gap-2 rounded-xl border border-(--color-border) bg-(--color-card) p-3 shadow-xl">
          <div className="text-sm font-medium">Sonucu Değerlendir</div>
          <div className="flex gap-1">
            {[1, 2, 3, 4, 5].map((n) => (
              <button key={n} type="button" aria-label={`${n} yıldız`} aria-pressed={stars >= n} className={`text-xl ${stars >= n ? "text-amber-500" : "text-(--zelt-label)"}`} onClick={() => setStars(n)}>
                {stars >= n ? "★" : "☆"}
              </button>
            ))}
          </div>
          {stars > 0 && <div className="text-xs text-(--zelt-label)">{RATING_LABELS[stars]}</div>}
          <textarea ref={input} value={comment} onChange={(e) => setComment(e.target.value)} placeholder="Ne iyi gitti? Ne eksik kaldı? (opsiyonel)" className="h-20 rounded-lg border border-(--color-border) p-2 text-sm" />
          <div className="flex items-center gap-2">
            {existing && (
              <button type="button" className="text-xs text-red-600" onClick={() => void run(() => removeRating(reportId))}>
                Değerlendirmeyi kaldır
              </button>
            )}
            <button type="button" className="ml-auto text-xs" onClick={() => setOpen(false)}>
              İptal
            </button>
            <button
              type="button"
              disabled={saving || stars === 0}
              className="rounded-lg bg-(--color-btn-primary) px-3 py-1 text-xs text-(--color-btn-primary-text) disabled:opacity-50"
              onClick={() => void run(() => saveRating({ reportType, reportId, query, rating: stars, comment })).then((ok) => ok && setThanks(true))}
            >
              Gönder
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
