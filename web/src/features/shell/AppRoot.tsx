// The root of the account tree: gates on the signed-in account and shows the
// main layout for a member. A change of account resets every store before
// anything of the new account renders.
import { useCallback, useEffect, useRef, useState } from "react";

import { resetAllStores } from "../../stores/registry";
import { Spinner } from "../../ui/Spinner";
import { AccountStateScreen } from "../auth/AccountStateScreen";
import { useAuth } from "../auth/AuthProvider";
import { SignInScreen } from "../auth/SignInScreen";
import { signedInLastTime } from "../auth/sessionHint";
import { UpdatePrompt } from "../updates/UpdateViews";
import { runUserChangeHooks } from "./userChange";

// The main layout's code loads on its own, so the sign-in form does not
// wait for it. It loads once a member is there or on the way: at once for a
// returning member, else when the form is first typed into or sent (or a
// session appears), so the sign-in screen at rest never holds its code
// (about 360 KB of script and its heap); a form takes longer to fill in
// than the code takes to load.
type LayoutModule = typeof import("./MainLayout");
let layoutModule: LayoutModule | null = null;
const loadLayout = () => import("./MainLayout").then((m) => (layoutModule = m));

export function AppRoot() {
  const { user, firebaseUser, loading } = useAuth();
  const uid = firebaseUser?.uid ?? null;
  const previous = useRef<string | null>(null);
  const [renderedId, setRenderedId] = useState<string | null>(null);
  // A sign-in attempt sets `loading` again; the form stays on screen through
  // it (showing its own busy state) so a failed attempt keeps what was typed.
  // With nobody signed in last time the form shows from the start, while the
  // account service still loads; a returning member sees the spinner.
  const [formFirst] = useState(() => !signedInLastTime());
  const signInShown = useRef(formFirst);

  const [layout, setLayout] = useState<LayoutModule | null>(layoutModule);
  const [memberComing, setMemberComing] = useState(!formFirst);
  const onSignInBegins = useCallback(() => setMemberComing(true), []);
  const layoutWanted = memberComing || firebaseUser !== null;
  useEffect(() => {
    if (!layoutWanted) return;
    let gone = false;
    loadLayout().then(
      (m) => !gone && setLayout(m),
      (e: unknown) => console.error("[zelt] ana görünüm yüklenemedi:", e),
    );
    return () => {
      gone = true;
    };
  }, [layoutWanted]);

  useEffect(() => {
    const before = previous.current;
    if (before !== null && before !== uid) resetAllStores();
    if (before !== uid) runUserChangeHooks(before, uid);
    previous.current = uid;
    setRenderedId(uid);
  }, [uid]);

  if (loading && !(signInShown.current && !firebaseUser))
    return (
      <div className="h-full bg-(--zelt-main)">
        <Spinner />
      </div>
    );
  signInShown.current = !firebaseUser;
  // Screens without a sidebar offer a pending update in a floating card.
  if (!firebaseUser)
    return (
      <>
        <SignInScreen onBegin={onSignInBegins} />
        <UpdatePrompt />
      </>
    );
  if (!user)
    return (
      <>
        <AccountStateScreen />
        <UpdatePrompt />
      </>
    );
  if (renderedId !== firebaseUser.uid) return null;

  if (!layout)
    return (
      <div className="h-full bg-(--zelt-main)">
        <Spinner />
      </div>
    );
  return <layout.MainLayout uid={firebaseUser.uid} displayName={user.displayName} />;
}
