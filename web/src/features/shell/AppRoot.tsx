// The root of the account tree: gates on the signed-in account and shows the
// main layout for a member. A change of account resets every store before
// anything of the new account renders.
import { lazy, Suspense, useEffect, useRef, useState } from "react";

import { resetAllStores } from "../../stores/registry";
import { ConfirmDialogHost } from "../../ui/ConfirmDialogHost";
import { ErrorBoundary } from "./ErrorBoundary";
import { Spinner } from "../../ui/Spinner";
import { ToastHost } from "../../ui/ToastHost";
import { AccountStateScreen } from "../auth/AccountStateScreen";
import { useAuth } from "../auth/AuthProvider";
import { SignInScreen } from "../auth/SignInScreen";
import { signedInLastTime } from "../auth/sessionHint";
import { ConnectDialogHost } from "../connect";
import { NotificationWatcher } from "../notifications/NotificationWatcher";
import { UpdatePrompt } from "../updates/UpdateViews";
import { FavoritesContext } from "../readers/favorites";
import { accountFavorites } from "./favoritesPort";
import { FileDropZone } from "./FileDropZone";
import { RouteFrame } from "./RouteFrame";
import { HOME, useRouterStore } from "../../services/router";
import { Sidebar } from "../sidebar/Sidebar";
import { runUserChangeHooks } from "./userChange";

const Home = lazy(() => import("../../screens/home"));
// The document panel loads beside the first screen, not before it.
const DocSidePane = lazy(() => import("../docs/DocSidePane").then((m) => ({ default: m.DocSidePane })));

export function AppRoot() {
  const { user, firebaseUser, loading } = useAuth();
  const path = useRouterStore((s) => s.path);
  const uid = firebaseUser?.uid ?? null;
  const previous = useRef<string | null>(null);
  const [renderedId, setRenderedId] = useState<string | null>(null);
  // A sign-in attempt sets `loading` again; the form stays on screen through
  // it (showing its own busy state) so a failed attempt keeps what was typed.
  // With nobody signed in last time the form shows from the start, while the
  // account service still loads; a returning member sees the spinner.
  const [formFirst] = useState(() => !signedInLastTime());
  const signInShown = useRef(formFirst);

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
        <SignInScreen />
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

  const firstName = String(user.displayName ?? "").trim().split(/\s+/)[0] ?? "";
  return (
    <FavoritesContext.Provider value={accountFavorites}>
      <div key={firebaseUser.uid} className="flex h-full bg-(--zelt-main)" data-testid="main-layout">
        <Sidebar />
        <main className="relative flex min-w-0 flex-1 flex-col">
          <div data-zelt-drag-region className="h-5 shrink-0" />
          <div className="min-h-0 flex-1" hidden={path !== HOME}>
            <ErrorBoundary variant="pane" resetKey={path}>
              <Suspense fallback={<Spinner />}>
                <Home firstName={firstName} />
              </Suspense>
            </ErrorBoundary>
          </div>
          {path !== HOME && (
            <div className="min-h-0 flex-1">
              <ErrorBoundary variant="pane" resetKey={path}>
                <RouteFrame />
              </ErrorBoundary>
            </div>
          )}
        </main>
        {/* On the chat home the right pane shows the documents; elsewhere
            they open beside the screen. */}
        {path !== HOME && (
          <Suspense fallback={null}>
            <DocSidePane />
          </Suspense>
        )}
        <ToastHost />
        <NotificationWatcher uid={firebaseUser.uid} />
        <FileDropZone />
        <ConfirmDialogHost />
        <ConnectDialogHost />
      </div>
    </FavoritesContext.Provider>
  );
}
