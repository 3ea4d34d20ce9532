import { useState, type FormEvent } from "react";

import { websiteBaseUrl } from "../../config/settings";
import { openWebsitePage } from "../../services/router";
import { VersionLine } from "./AuthFrame";
import { useAuth } from "./AuthProvider";

const POINTS = ["İçtihat, mevzuat ve doktrin tek pencerede", "Kaynağı yanında açık, alıntısı sayfasıyla", "Dava dosyanızla birlikte çalışır"];

// `onBegin`: the user has started to sign in (typed into the form or sent
// it); called on every such event, so it must be cheap to repeat.
export function SignInScreen({ onBegin }: { onBegin?: () => void } = {}) {
  const { login, error, clearError } = useAuth();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [shown, setShown] = useState(false);
  const [busy, setBusy] = useState(false);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    onBegin?.();
    clearError();
    setBusy(true);
    try {
      await login(email.trim(), password);
    } catch {
      // Shown through the context's error.
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="relative flex h-full bg-(--zelt-main)" data-testid="sign-in">
      <div data-zelt-drag-region className="absolute inset-x-0 top-0 h-10" />
      <aside className="hidden w-[42%] flex-col justify-center gap-6 bg-[#141a2b] p-12 text-white md:flex">
        <p className="font-display text-4xl font-medium">
          velorin <span className="align-top text-xs tracking-widest text-blue-300">BETA</span>
        </p>
        <p className="text-sm text-slate-300">zelt uygulaması</p>
        <ul className="flex flex-col gap-3 text-sm">
          {POINTS.map((p) => (
            <li key={p} className="flex items-center gap-2">
              <span aria-hidden className="text-blue-300">✓</span>
              {p}
            </li>
          ))}
        </ul>
      </aside>
      <main className="flex flex-1 flex-col items-center justify-center px-6">
        <form onSubmit={submit} onInput={onBegin} className="flex w-[340px] max-w-full flex-col gap-4">
          <div>
            <h1 className="font-serif text-3xl">Tekrar hoş geldiniz</h1>
            <p className="mt-1 text-sm text-(--zelt-label)">velorin hesabınızla giriş yapın.</p>
          </div>
          <label className="flex flex-col gap-1 text-sm">
            E-posta
            <input className="zelt-input" type="email" autoComplete="username" autoFocus required value={email} onChange={(e) => setEmail(e.target.value)} />
          </label>
          <div className="flex flex-col gap-1 text-sm">
            <label htmlFor="zelt-password">Şifre</label>
            <span className="relative flex">
              <input
                id="zelt-password"
                className="zelt-input flex-1 pr-10"
                type={shown ? "text" : "password"}
                autoComplete="current-password"
                required
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
              <button
                type="button"
                className="absolute right-2 top-1/2 -translate-y-1/2 text-(--color-muted)"
                title={shown ? "Şifreyi gizle" : "Şifreyi göster"}
                aria-label={shown ? "Şifreyi gizle" : "Şifreyi göster"}
                onClick={() => setShown((s) => !s)}
              >
                {shown ? "◡" : "◉"}
              </button>
            </span>
          </div>
          <button type="button" className="self-end text-xs text-(--color-accent)" onClick={() => openWebsitePage(`${websiteBaseUrl}/forgot-password`)}>
            Şifremi unuttum
          </button>
          {error && (
            <p role="alert" className="text-sm text-red-600">
              {error}
            </p>
          )}
          <button type="submit" className="zelt-btn-primary" disabled={busy}>
            {busy ? "Giriş yapılıyor…" : "Giriş yap"}
          </button>
          <p className="text-center text-sm text-(--zelt-label)">
            Hesabınız yok mu?{" "}
            <button type="button" className="text-(--color-accent)" onClick={() => openWebsitePage(`${websiteBaseUrl}/register`)}>
              Kayıt olun
            </button>
          </p>
        </form>
        <div className="absolute bottom-4">
          <VersionLine />
        </div>
      </main>
    </div>
  );
}
