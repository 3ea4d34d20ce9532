// Renders the page's tree at once and starts the cloud services beside it:
// the sign-in form does not wait for their code (a form sent early waits
// for it instead).
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import App from "./App";
import { failCloud, setCloud, type Cloud } from "./cloud";
import { emulators, firebaseConfig } from "./config/settings";
import { confirmDialog } from "./ui/confirm";
import { useToastStore } from "./ui/toasts";

declare global {
  interface Window {
    __zeltTestUi?: { confirmDialog: typeof confirmDialog; addToast: ReturnType<typeof useToastStore.getState>["addToast"] };
    // Memory-cloud test builds: the browser checks write documents here.
    __zeltMemoryCloud?: Cloud;
  }
}

export function renderApp(rootElement: HTMLElement | null): void {
  if (!rootElement) return;
  // Browser tests drive the shared dialogs through this; test builds only.
  if (__VZ_TEST_BUILD__) window.__zeltTestUi = { confirmDialog, addToast: (t) => useToastStore.getState().addToast(t) };
  createRoot(rootElement).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  const ready: Promise<Cloud> = __VZ_MEMORY_CLOUD__
    ? import("./cloud/memory/seeded").then(async ({ seededMemoryCloud }) => {
        const c = await seededMemoryCloud(__VZ_MEMORY_SEED__ as never);
        window.__zeltMemoryCloud = c;
        return c;
      })
    : import("./cloud/firebase").then(({ createFirebaseCloud }) => createFirebaseCloud({ config: firebaseConfig, emulators }));
  ready.then(setCloud, failCloud);
}
