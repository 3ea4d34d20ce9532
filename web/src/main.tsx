// Entry of the main bundle: picks the host transport (by importing the
// bridge), then renders the root component on the element with id "root".
import "./styles/index.css";
import "./host/bridge";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import App from "./App";

const rootElement = document.getElementById("root");
if (rootElement) {
  createRoot(rootElement).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
