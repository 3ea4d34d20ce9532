// The main layout of a signed-in member: the sidebar, the chat home and
// the routed screens, and the page-wide hosts (toasts, notifications, file
// drop, dialogs). Loaded apart from the account gate, so the sign-in form
// does not wait for this code.
import { lazy, Suspense } from "react";

import { ConfirmDialogHost } from "../../ui/ConfirmDialogHost";
import { ErrorBoundary } from "./ErrorBoundary";
import { Spinner } from "../../ui/Spinner";
import { ToastHost } from "../../ui/ToastHost";
import { ConnectDialogHost } from "../connect";
import { NotificationWatcher } from "../notifications/NotificationWatcher";
import { FavoritesContext } from "../readers/favorites";
import { accountFavorites } from "./favoritesPort";
import { FileDropZone } from "./FileDropZone";
import { RouteFrame } from "./RouteFrame";
import { HOME, useRouterStore } from "../../services/router";
import { Sidebar } from "../sidebar/Sidebar";

const Home = lazy(() => import("../../screens/home"));
// The document panel loads beside the first screen, not before it.
const DocSidePane = lazy(() => import("../docs/DocSidePane").then((m) => ({ default: m.DocSidePane })));

export function MainLayout({ uid, displayName }: { uid: string; displayName: unknown }) {
  const path = useRouterStore((s) => s.path);
  const firstName = String(displayName ?? "").trim().split(/\s+/)[0] ?? "";
  return (
    <FavoritesContext.Provider value={accountFavorites}>
      <div key={uid} className="flex h-full bg-(--zelt-main)" data-testid="main-layout">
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
        <NotificationWatcher uid={uid} />
        <FileDropZone />
        <ConfirmDialogHost />
        <ConnectDialogHost />
      </div>
    </FavoritesContext.Provider>
  );
}
