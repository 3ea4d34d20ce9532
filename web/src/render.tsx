// Renders the page: a spinner at once, the account tree once the cloud
// services are up.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import App from "./App";
import { setCloud } from "./cloud";
import { emulators, firebaseConfig } from "./config/settings";
import { confirmDialog } from "./ui/confirm";
import { Spinner } from "./ui/Spinner";
import { useToastStore } from "./ui/toasts";

declare global {
  interface Window {
    __zeltTestUi?: { confirmDialog: typeof confirmDialog; addToast: ReturnType<typeof useToastStore.getState>["addToast"] };
  }
}

export function renderApp(rootElement: HTMLElement | null): void {
  if (!rootElement) return;
  // Browser tests drive the shared dialogs through this; test builds only.
  if (__VZ_TEST_BUILD__) window.__zeltTestUi = { confirmDialog, addToast: (t) => useToastStore.getState().addToast(t) };
  const root = createRoot(rootElement);
  root.render(<Spinner />);
  void import("./cloud/firebase").then(({ createFirebaseCloud }) => {
    setCloud(createFirebaseCloud({ config: firebaseConfig, emulators }));
    root.render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
  });
}
