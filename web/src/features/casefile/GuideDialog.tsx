// "Kullanım kılavuzu": the case file's guide video in a dialog.
import { useState } from "react";

import { Modal } from "../../ui/Modal";

export function GuideDialog({ onClose }: { onClose: () => void }) {
  const [failed, setFailed] = useState(false);
  return (
    <Modal onClose={onClose} labelledBy="dava-kilavuz" className="w-[720px] max-w-[94vw] rounded-xl bg-(--color-card) p-4">
      <div className="mb-2 flex items-center">
        <h2 id="dava-kilavuz" className="flex-1 font-medium">
          Kullanım kılavuzu
        </h2>
        <button type="button" aria-label="Kapat" onClick={onClose}>
          ×
        </button>
      </div>
      {failed ? (
        <p className="py-10 text-center text-sm text-(--zelt-label)">Kılavuz videosu henüz hazırlanıyor.</p>
      ) : (
        <video className="w-full rounded-lg" src="/videos/dava-dosyasi-kilavuz.mp4" controls autoPlay onError={() => setFailed(true)} />
      )}
    </Modal>
  );
}
