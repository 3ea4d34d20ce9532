// The feedback dialog: a category, a message and up to five screenshots
// (pasted or picked), stored in the database and storage. Loaded only when
// first opened.
import { CheckCircleIcon, ImageIcon, XIcon } from "@phosphor-icons/react";
import { useEffect, useMemo, useRef, useState } from "react";

import { Modal } from "../../ui/Modal";
import { useToastStore } from "../../ui/toasts";
import { useAuth } from "../auth/AuthProvider";
import { useRouterStore } from "../../services/router";
import { useUpdaterStore } from "../updates/store";
import { feedbackPage, sendFeedback } from "./send";
import { CATEGORIES, MAX_IMAGES, useFeedbackDialogStore, useFeedbackDraft } from "./store";

export const CLOSE_AFTER_SENT_MS = 1_500;

const HINTS: Record<string, string> = {
  social_share: "Paylaşım linkini buraya yapıştırın.",
  bug: "Hayali atıf, yanlış madde, hatalı bilgi gibi içerik hataları. Kanıt ekleyin (ekran görüntüsü, link).",
};

// Image files of a paste or a file picker, in their order.
export function imageFiles(list: Iterable<File> | null | undefined): File[] {
  return Array.from(list ?? []).filter((f) => f.type.startsWith("image/"));
}

function Thumbnails({ images, onRemove }: { images: Blob[]; onRemove: (i: number) => void }) {
  const urls = useMemo(() => images.map((b) => URL.createObjectURL(b)), [images]);
  useEffect(() => () => urls.forEach((u) => URL.revokeObjectURL(u)), [urls]);
  return (
    <ul className="flex flex-wrap gap-2" aria-label="Ekran görüntüleri">
      {urls.map((url, i) => (
        <li key={url} className="relative h-14 w-14 overflow-hidden rounded-md border border-(--color-border)">
          <img src={url} alt="" className="h-full w-full object-cover" />
          <button type="button" title="Kaldır" aria-label="Kaldır" className="absolute right-0 top-0 rounded-bl bg-black/60 p-0.5 text-white" onClick={() => onRemove(i)}>
            <XIcon size={10} />
          </button>
        </li>
      ))}
    </ul>
  );
}

export default function FeedbackDialog() {
  const open = useFeedbackDialogStore((s) => s.open);
  const setOpen = useFeedbackDialogStore((s) => s.setOpen);
  const draft = useFeedbackDraft();
  const { firebaseUser, user } = useAuth();
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);
  const textRef = useRef<HTMLTextAreaElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);

  const close = () => setOpen(false);

  useEffect(() => {
    if (!open) return;
    // Only a paste that holds an image is taken over; text pastes as usual.
    const onPaste = (e: ClipboardEvent) => {
      const files = imageFiles(e.clipboardData?.files);
      if (files.length === 0) return;
      e.preventDefault();
      useFeedbackDraft.getState().addImages(files);
    };
    document.addEventListener("paste", onPaste);
    return () => document.removeEventListener("paste", onPaste);
  }, [open]);

  useEffect(() => {
    if (!sent) return;
    const t = setTimeout(() => {
      setSent(false);
      setOpen(false);
    }, CLOSE_AFTER_SENT_MS);
    return () => clearTimeout(t);
  }, [sent, setOpen]);

  if (!open) return null;

  const send = async () => {
    const text = draft.text.trim();
    if (!text || sending || !firebaseUser || !user) return;
    setSending(true);
    try {
      await sendFeedback({
        uid: firebaseUser.uid,
        email: String(user.email ?? firebaseUser.email ?? ""),
        displayName: String(user.displayName ?? ""),
        category: draft.category,
        text,
        page: feedbackPage(useUpdaterStore.getState().current, useRouterStore.getState().path),
        images: draft.images,
      });
      // Cleared at once: closing during the thanks must not bring it back.
      useFeedbackDraft.getState().clear();
      setSent(true);
    } catch (e) {
      console.error("Feedback error:", e);
      useToastStore.getState().addToast({ type: "error", title: "Gönderilemedi", message: "Geri bildirim gönderilemedi. Yeniden deneyin." });
    } finally {
      setSending(false);
    }
  };

  return (
    <Modal onClose={close} initialFocus={textRef} labelledBy="zelt-feedback-title" className="w-[460px] max-w-[92vw] rounded-2xl bg-(--color-card) p-5 shadow-2xl">
      <div className="flex items-center justify-between">
        <h2 id="zelt-feedback-title" className="text-base font-semibold">
          Geri Bildirim
        </h2>
        <button type="button" aria-label="Kapat" className="zelt-row rounded p-1" onClick={close}>
          <XIcon size={16} />
        </button>
      </div>
      {sent ? (
        <div className="flex flex-col items-center gap-2 py-10 text-center" role="status">
          <CheckCircleIcon size={36} className="text-green-600" aria-hidden />
          <p className="font-semibold">Geri bildiriminiz alındı!</p>
          <p className="text-sm text-(--zelt-label)">Teşekkür ederiz.</p>
        </div>
      ) : (
        <div className="mt-4 flex flex-col gap-3 text-sm">
          <p className="font-medium">Kategori</p>
          <div className="grid grid-cols-2 gap-2">
            {CATEGORIES.map(([value, label]) => (
              <button
                key={value}
                type="button"
                aria-pressed={draft.category === value}
                className={`rounded-lg border px-3 py-1.5 ${draft.category === value ? "border-(--color-accent) bg-(--color-accent-soft)" : "border-(--color-border)"}`}
                onClick={() => draft.setCategory(value)}
              >
                {label}
              </button>
            ))}
          </div>
          {HINTS[draft.category] && <p className="text-xs text-(--zelt-label)">{HINTS[draft.category]}</p>}
          <label htmlFor="zelt-feedback-text" className="font-medium">
            Mesajınız
          </label>
          <textarea
            id="zelt-feedback-text"
            ref={textRef}
            rows={5}
            className="rounded-lg border border-(--color-border) bg-(--color-bg) p-2"
            placeholder="Deneyiminizi, karşılaştığınız sorunları veya önerilerinizi paylaşın. Geri bildirimleriniz sistemi daha iyi hale getirmemizi sağlıyor."
            value={draft.text}
            onChange={(e) => draft.setText(e.target.value)}
          />
          <p className="font-medium">Ekran görüntüsü (opsiyonel)</p>
          <p className="text-xs text-(--zelt-label)">⌘V ile yapıştır · en çok {MAX_IMAGES}</p>
          <Thumbnails images={draft.images} onRemove={draft.removeImage} />
          {draft.images.length < MAX_IMAGES && (
            <button type="button" className="flex items-center justify-center gap-2 rounded-lg border border-dashed border-(--color-border) py-2 text-xs" onClick={() => fileRef.current?.click()}>
              <ImageIcon size={14} aria-hidden /> Görsel ekle
            </button>
          )}
          <input
            ref={fileRef}
            type="file"
            accept="image/*"
            multiple
            hidden
            data-testid="feedback-files"
            onChange={(e) => {
              draft.addImages(imageFiles(e.target.files));
              e.target.value = "";
            }}
          />
          <button type="button" className="zelt-btn-primary" disabled={!draft.text.trim() || sending} onClick={() => void send()}>
            {sending ? "Gönderiliyor..." : "Gönder"}
          </button>
        </div>
      )}
    </Modal>
  );
}
