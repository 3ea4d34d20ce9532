// Runs the update checks for the whole page: once shortly after start, then
// every half hour, and on a window focus when the last check began more
// than ten minutes ago. Also learns the running version and whether the app
// runs from a place it cannot update itself in. Renders nothing.
import { useEffect } from "react";

import { inShell } from "../../host/bridge";
import { invokeCommand } from "../../host/commands";
import { prefetchHostVersion } from "../../host/version";
import {
  CHECK_EVERY_MS,
  FIRST_CHECK_MS,
  FOCUS_CHECK_AFTER_MS,
  isMisplaced,
  lastCheckStartedAt,
  useUpdaterStore,
} from "./store";

export function UpdateChecker() {
  useEffect(() => {
    if (!inShell()) return;
    let live = true;
    const store = useUpdaterStore;
    prefetchHostVersion().then(
      (v) => live && v && store.setState({ current: v }),
      () => {},
    );
    invokeCommand("app_location", {}).then(
      (path) => live && typeof path === "string" && store.setState({ misplaced: isMisplaced(path) }),
      () => {},
    );
    const auto = () => void store.getState().check(false);
    const first = setTimeout(auto, FIRST_CHECK_MS);
    const every = setInterval(auto, CHECK_EVERY_MS);
    const onFocus = () => {
      if (Date.now() - lastCheckStartedAt() > FOCUS_CHECK_AFTER_MS) auto();
    };
    window.addEventListener("focus", onFocus);
    return () => {
      live = false;
      clearTimeout(first);
      clearInterval(every);
      window.removeEventListener("focus", onFocus);
    };
  }, []);
  return null;
}
