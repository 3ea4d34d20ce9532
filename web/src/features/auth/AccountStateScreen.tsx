// Shown to an authentication user without an admitted profile: works out
// why (no membership, unverified e-mail, unreadable profile) with its own
// read of the profile.
import { useEffect, useState } from "react";

import { websiteBaseUrl } from "../../config/settings";
import { Spinner } from "../../ui/Spinner";
import { openWebsitePage } from "../../services/router";
import { AuthFrame } from "./AuthFrame";
import { useAuth } from "./AuthProvider";
import { blockedAsUnverified, getUser, withTimeout } from "./profile";
import { VerifyEmailScreen } from "./VerifyEmailScreen";

export const STATE_READ_TIMEOUT_MS = 8_000;
export const STATE_GRACE_MS = 10_000;

type State = "checking" | "no-profile" | "unverified" | "error";

export function AccountStateScreen() {
  const { firebaseUser, user, logout } = useAuth();
  const [state, setState] = useState<State>("checking");
  const uid = firebaseUser?.uid;

  useEffect(() => {
    if (!uid || !firebaseUser) return;
    let live = true;
    let grace: ReturnType<typeof setTimeout> | undefined;
    setState("checking");
    withTimeout(getUser(uid), STATE_READ_TIMEOUT_MS, "timeout")
      .then((profile) => {
        if (!live) return;
        if (!profile) setState("no-profile");
        else if (blockedAsUnverified(profile, firebaseUser.emailVerified)) setState("unverified");
        else grace = setTimeout(() => live && setState("error"), STATE_GRACE_MS);
      })
      .catch(() => live && setState("error"));
    return () => {
      live = false;
      clearTimeout(grace);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [uid]);

  const signOut = () => void logout().catch(() => {});

  if (state === "checking" || user) return <Spinner />;
  if (state === "unverified") return <VerifyEmailScreen />;
  if (state === "no-profile")
    return (
      <AuthFrame icon="?" title="velorin hesabın yok">
        <p className="text-sm text-(--color-secondary)">
          <strong>{firebaseUser?.email}</strong> ile giriş yaptın, ama bu e-postaya bağlı bir velorin üyeliği bulunamadı (ör. yalnız tarvosk hesabı).
          Üyeliğini velorin'de oluşturup buraya dönebilirsin.
        </p>
        <button type="button" className="zelt-btn-primary w-full" onClick={() => openWebsitePage(`${websiteBaseUrl}/register`)}>
          velorin'de hesap oluştur
        </button>
        <button type="button" className="zelt-btn w-full" onClick={signOut}>
          Çıkış yap
        </button>
      </AuthFrame>
    );
  return (
    <AuthFrame icon="!" title="Hesabın yüklenemedi">
      <p className="text-sm text-(--color-secondary)">Hesap bilgilerin okunamadı. İnternet bağlantını denetleyip yeniden dene.</p>
      <button type="button" className="zelt-btn-primary w-full" onClick={() => window.location.reload()}>
        Yeniden dene
      </button>
      <button type="button" className="zelt-btn w-full" onClick={signOut}>
        Çıkış yap
      </button>
    </AuthFrame>
  );
}
