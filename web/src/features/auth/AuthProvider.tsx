// The signed-in account for the whole page: the authentication user, the
// member profile that admits it, and the sign-in operations.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";

import { cloud, hasCloud, whenCloud, type Cloud, type CloudUser, type Unsubscribe } from "../../cloud";
import { NOT_SIGNED_IN } from "../../api/client";
import { authErrorText, blockedAsUnverified, getUser, subscribeToUser, touchLastLogin, withTimeout, type UserProfile } from "./profile";
import { rememberSignedIn } from "./sessionHint";

export const BOOT_TIMEOUT_MS = 10_000;
export const PROFILE_TIMEOUT_MS = 5_000;
export const PROFILE_RETRY_PAUSE_MS = 1_000;

export interface AuthContextValue {
  firebaseUser: CloudUser | null;
  user: UserProfile | null;
  loading: boolean;
  error: string | null;
  login: (email: string, password: string) => Promise<void>;
  logout: () => Promise<void>;
  resendVerification: () => Promise<void>;
  clearError: () => void;
}

const AuthContext = createContext<AuthContextValue | null>(null);

export function useAuth(): AuthContextValue {
  const v = useContext(AuthContext);
  if (!v) throw new Error("useAuth must be used within an AuthProvider");
  return v;
}

const codeOf = (e: unknown) => (e as { code?: string })?.code;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// Reads the profile with two attempts; answers the admitted profile or null.
async function admit(u: CloudUser, current: () => boolean): Promise<UserProfile | null> {
  for (let attempt = 1; attempt <= 2; attempt++) {
    try {
      const profile = await withTimeout(getUser(u.uid), PROFILE_TIMEOUT_MS, "getUser");
      if (!profile) {
        console.log("[auth-load] signed-in user has no velorin profile → not a member");
        return null;
      }
      if (current()) touchLastLogin(u.uid);
      if (blockedAsUnverified(profile, u.emailVerified)) {
        console.log("[auth-load] open user unverified → blocked");
        return null;
      }
      console.log("[auth-load] profile resolved", { attempt });
      return profile;
    } catch (e) {
      console.warn("[auth-load] profile fetch failed", { attempt, code: codeOf(e), message: (e as Error)?.message });
      if (attempt === 1) {
        await sleep(PROFILE_RETRY_PAUSE_MS);
        if (!current()) return null;
      }
    }
  }
  console.warn("[auth-load] profile fetch FAILED after retries → user=null");
  return null;
}

export function AuthProvider({ children }: { children: ReactNode }) {
  const [firebaseUser, setFirebaseUser] = useState<CloudUser | null>(null);
  const [user, setUser] = useState<UserProfile | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  // Each state change gets a number; the work of an older one that ends
  // after a newer one began is dropped (a slow profile read must not admit
  // an account that has meanwhile signed out).
  const generation = useRef(0);

  // Sign-in attempts under way: one made before the account service had
  // loaded is still running when its first state ("nobody") arrives, and
  // the page stays loading until the attempt ends.
  const attempts = useRef(0);

  useEffect(() => {
    let gone = false;
    let unsubscribe: Unsubscribe | null = null;
    const bootTimer = setTimeout(() => {
      console.warn("[auth-load] boot timer fired — onAuthChange did not resolve in time");
      setLoading(false);
    }, BOOT_TIMEOUT_MS);
    const subscribe = (c: Cloud) => {
      if (gone) return;
      unsubscribe = c.auth.onAuthChange(async (u) => {
        const mine = ++generation.current;
        const current = () => generation.current === mine;
        setFirebaseUser(u);
        rememberSignedIn(u !== null);
        console.log("[auth-load] onAuthChange fired", u?.uid ?? null);
        const profile = u ? await admit(u, current) : null;
        if (!current()) return;
        setUser(profile);
        clearTimeout(bootTimer);
        if (u || attempts.current === 0) setLoading(false);
      });
    };
    // The account service's code may still be loading (the sign-in form
    // does not wait for it).
    if (hasCloud()) subscribe(cloud());
    else
      whenCloud().then(subscribe, (e: unknown) => {
        console.error("[auth-load] account service did not load", e);
        if (gone) return;
        clearTimeout(bootTimer);
        setLoading(false);
      });
    return () => {
      gone = true;
      generation.current++;
      clearTimeout(bootTimer);
      unsubscribe?.();
    };
  }, []);

  // The live profile while an authentication user is signed in.
  useEffect(() => {
    if (!firebaseUser) return;
    return subscribeToUser(firebaseUser.uid, (profile) => {
      setUser(blockedAsUnverified(profile, firebaseUser.emailVerified) ? null : profile);
    });
  }, [firebaseUser]);

  const login = useCallback(async (email: string, password: string) => {
    setError(null);
    setLoading(true);
    attempts.current++;
    try {
      // A form sent before the account service has loaded waits for it.
      await (await whenCloud()).auth.signIn(email, password);
    } catch (e) {
      setError(authErrorText(codeOf(e)));
      setLoading(false);
      throw e;
    } finally {
      attempts.current--;
    }
  }, []);

  const logout = useCallback(async () => {
    setError(null);
    try {
      await cloud().auth.signOut();
    } catch (e) {
      setError(authErrorText(codeOf(e)));
      throw e;
    }
  }, []);

  const resendVerification = useCallback(async () => {
    setError(null);
    try {
      if (!cloud().auth.currentUser()) throw new Error(NOT_SIGNED_IN);
      await cloud().auth.sendVerification();
    } catch (e) {
      setError(e instanceof Error && e.message === NOT_SIGNED_IN ? NOT_SIGNED_IN : authErrorText(codeOf(e)));
      throw e;
    }
  }, []);

  const clearError = useCallback(() => setError(null), []);

  const value = useMemo(
    () => ({ firebaseUser, user, loading, error, login, logout, resendVerification, clearError }),
    [firebaseUser, user, loading, error, login, logout, resendVerification, clearError],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}
