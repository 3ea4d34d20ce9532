// The member profile (users/{uid}) and the Turkish texts of sign-in errors.
import { cloud, serverTimestamp, type CloudError, type DocSnapshot, type Unsubscribe } from "../../cloud";

export interface UserProfile {
  id: string;
  email?: string;
  displayName?: string;
  source?: string; // "open": self-registered, needs a verified e-mail
  orgId?: string;
  [field: string]: unknown;
}

function profileOf(s: DocSnapshot): UserProfile | null {
  return s.exists ? { ...(s.data ?? {}), id: s.id } : null;
}

export async function getUser(uid: string): Promise<UserProfile | null> {
  return profileOf(await cloud().docs.get(`users/${uid}`));
}

// Live updates of users/{uid}. A missing document is passed on only when the
// server says so: the local cache may not have it yet.
export function subscribeToUser(uid: string, callback: (profile: UserProfile | null) => void): Unsubscribe {
  return cloud().docs.onDoc(
    `users/${uid}`,
    (s) => {
      if (s.exists) callback(profileOf(s));
      else if (!s.fromCache) {
        console.warn("[auth-load] subscribeToUser: doc does not exist (server)");
        callback(null);
      }
    },
    (e: CloudError) => console.error("[auth-load] subscribeToUser onSnapshot error", e.code, e.message),
  );
}

export function touchLastLogin(uid: string): void {
  cloud()
    .docs.update(`users/${uid}`, { lastLoginAt: serverTimestamp() })
    .catch(() => {});
}

// Whether the profile may enter with this e-mail state.
export function blockedAsUnverified(profile: UserProfile | null, emailVerified: boolean): boolean {
  return profile?.source === "open" && !emailVerified;
}

const AUTH_TEXTS: Record<string, string> = {
  "auth/email-already-in-use": "Bu e-posta adresi zaten kullanımda.",
  "auth/invalid-email": "Geçersiz e-posta adresi.",
  "auth/user-disabled": "Bu hesap devre dışı bırakılmış.",
  "auth/user-not-found": "Bu e-posta adresiyle kayıtlı kullanıcı bulunamadı.",
  "auth/wrong-password": "Yanlış şifre.",
  "auth/invalid-credential": "Geçersiz giriş bilgileri.",
  "auth/weak-password": "Şifre en az 6 karakter olmalıdır.",
  "auth/too-many-requests": "Çok fazla başarısız deneme. Lütfen daha sonra tekrar deneyin.",
  "auth/popup-closed-by-user": "Giriş penceresi kapatıldı.",
  "auth/network-request-failed": "Ağ hatası. İnternet bağlantınızı kontrol edin.",
  "auth/requires-recent-login": "Bu işlem için yeniden giriş yapmanız gerekiyor.",
};

export function authErrorText(code: string | undefined): string {
  return (code && Object.hasOwn(AUTH_TEXTS, code) && AUTH_TEXTS[code]) || "Bir hata oluştu. Lütfen tekrar deneyin.";
}

export function withTimeout<T>(p: Promise<T>, ms: number, label: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout>;
  return Promise.race([
    p,
    new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error(`${label} timed out after ${ms}ms`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}
