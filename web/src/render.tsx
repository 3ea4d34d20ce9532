// Renders the page: a spinner at once, the account tree once the cloud
// services are up.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import App from "./App";
import { setCloud } from "./cloud";
import { emulators, firebaseConfig } from "./config/settings";
import { Spinner } from "./ui/Spinner";

export function renderApp(rootElement: HTMLElement | null): void {
  if (!rootElement) return;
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
