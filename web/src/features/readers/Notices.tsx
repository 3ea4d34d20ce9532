// The two notices above a report: how closely the precedents fit, and the
// academic-use warning.
import { useState } from "react";

import type { PrecedentLevel } from "./precedent";

const PRECEDENT_TEXT: Record<Exclude<PrecedentLevel, "DOĞRUDAN">, [string, string]> = {
  KISMEN: ["Örtüşme kısmi", "Emsal gösterirken bu farkı belirtin."],
  DOLAYLI: ["Doğrudan emsal bulunamadı", "Dilekçede doğrudan emsal olarak değil, genel ilke olarak kullanın."],
};

export function PrecedentNotice({ level, reason, advanced = false }: { level: PrecedentLevel; reason: string; advanced?: boolean }) {
  if (level === "DOĞRUDAN") return null;
  const [heading, instruction] = PRECEDENT_TEXT[level];
  const why = reason.replace(/[\s.;]+$/, "").trim();
  return (
    <div className={advanced ? "ir-uyari" : "precedent-notice"} role="note">
      <div className={advanced ? "ir-uyari-baslik" : "precedent-notice-heading"}>{heading}</div>
      <div>
        {why && `${why}. `}
        <span className="precedent-notice-instruction">{instruction}</span>
      </div>
    </div>
  );
}

const ACADEMIC_BODY =
  "Rapor üretken yapay zekâ desteğiyle hazırlanmıştır; atıf yapılan eserlere doğrudan ulaşıp alıntılarınızı asıl kaynaktan doğrulayınız. YÖK'ün Üretken Yapay Zekâ Kullanımına Dair Etik Rehberi ve bağlı olduğunuz kurumun kuralları uyarınca yapay zekâ kullanımı beyan edilmelidir; çıktının doğruluğundan kullanan sorumludur. 7592 sayılı Kanunla 2547 sayılı Kanuna eklenen ek 47. madde uyarınca, kişisel emeği dışında üretilmiş çalışmalarla diploma derecesi veya akademik unvan almak; unvanın geri alınması, üniversite öğretim mesleğinden çıkarma ve adli para cezası sonuçlarını doğurur. Bu yönde bir kullanımın tespiti hâlinde hesap kapatılır, yetkili kurum veya kişilerin talebi üzerine ilgili kuruma bilgi verilir.";

export function AcademicNotice() {
  const [open, setOpen] = useState(false);
  return (
    <div className="academic-notice" role="note">
      <div className="academic-notice-summary">
        <span aria-hidden="true">⚠</span>
        <span>
          <strong>Araştırma çıktısıdır</strong> — tez, makale veya proje yerine geçmez; kopyalanarak kullanılamaz.
        </span>
        <button type="button" onClick={() => setOpen((o) => !o)}>
          {open ? "Gizle" : "Ayrıntı"}
        </button>
      </div>
      {open && <p className="academic-notice-body">{ACADEMIC_BODY}</p>}
    </div>
  );
}
