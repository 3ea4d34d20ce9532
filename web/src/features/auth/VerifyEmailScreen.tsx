import { useEffect, useState } from "react";

import { cloud } from "../../cloud";
import { AuthFrame } from "./AuthFrame";
import { useAuth } from "./AuthProvider";

const NOT_YET = "E-postan henüz doğrulanmamış görünüyor. Bağlantıya tıkladıktan sonra yeniden dene.";

export function VerifyEmailScreen() {
  const { firebaseUser, logout, resendVerification, error, clearError } = useAuth();
  const [checking, setChecking] = useState(false);
  const [sending, setSending] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);

  useEffect(() => () => clearError(), [clearError]);

  const check = async () => {
    clearError();
    setNotice(null);
    setProblem(null);
    setChecking(true);
    try {
      const u = await cloud().auth.reloadUser();
      if (u?.emailVerified) {
        await u.getIdToken(true);
        window.location.reload();
        return;
      }
      setProblem(NOT_YET);
    } catch {
      setProblem(NOT_YET);
    } finally {
      setChecking(false);
    }
  };

  const resend = async () => {
    clearError();
    setNotice(null);
    setProblem(null);
    setSending(true);
    try {
      await resendVerification();
      setNotice("Doğrulama e-postası yeniden gönderildi.");
    } catch {
      // Shown through the context's error.
    } finally {
      setSending(false);
    }
  };

  return (
    <AuthFrame icon="✉" title="E-postanı doğrula">
      <p className="text-sm text-(--color-secondary)">
        <strong>{firebaseUser?.email}</strong> adresine bir doğrulama bağlantısı gönderdik. Bağlantıya tıkladıktan sonra buraya dönüp devam edebilirsin.
        Gelen kutunda yoksa istenmeyen klasörüne de bak.
      </p>
      {problem && <p className="text-sm text-amber-700">{problem}</p>}
      {error && (
        <p role="alert" className="text-sm text-red-600">
          {error}
        </p>
      )}
      {notice && !error && <p className="text-sm text-green-700">{notice}</p>}
      <button type="button" className="zelt-btn-primary w-full" disabled={checking} onClick={() => void check()}>
        {checking ? "Denetleniyor…" : "Doğruladım, devam et"}
      </button>
      <button type="button" className="zelt-btn w-full" disabled={sending} onClick={() => void resend()}>
        {sending ? "Gönderiliyor…" : "Doğrulama e-postasını tekrar gönder"}
      </button>
      <button type="button" className="zelt-btn w-full" onClick={() => void logout().catch(() => {})}>
        Çıkış yap
      </button>
    </AuthFrame>
  );
}
