// The connect dialog: adds the service's MCP server to the AI clients on
// this machine. Mounted for the page's life; renders nothing while closed
// but its state (flows, errors, notes) stays in the connect store.
import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent } from "react";

import { mcpEndpointUrl, websiteBaseUrl } from "../../config/settings";
import { connectApps, connectDevTools, POLL_MS } from "./clients";
import {
  activeFlows,
  copyEndpoint,
  onClosed,
  onFocus,
  onStep,
  refreshAll,
  tick,
  toggleAdvanced,
  toggleDev,
  useConnectDialogStore,
  useConnectStore,
  verify,
} from "./connectStore";
import { ConnectRow } from "./ConnectRow";
import { connectPorts } from "./ports";
import "./connect.css";

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), a[href], select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';
const openGuide = () => void connectPorts().openUrl(`${websiteBaseUrl}/docs/mcp`).catch(() => {});

function useDialogEffects(open: boolean) {
  const status = useConnectStore((s) => s.status);
  const verifyState = useConnectStore((s) => s.verify.state);
  const hasActive = useConnectStore((s) => activeFlows(s.flows).length > 0);
  const wasOpen = useRef(false);

  // Progress events relabel a busy client; subscribed once.
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let alive = true;
    connectPorts()
      .listen("connect-step", (e) => onStep(e.payload))
      .then((u) => (alive ? (unlisten = u) : u()))
      .catch(() => {});
    return () => {
      alive = false;
      unlisten?.();
    };
  }, []);

  useEffect(() => {
    if (open) void refreshAll(false);
    else if (wasOpen.current) onClosed();
    wasOpen.current = open;
  }, [open]);

  useEffect(() => {
    if (!open || verifyState !== "idle" || !status) return;
    if (Object.values(status).some((s) => s && (s.entry === "ok" || s.connected))) void verify();
  }, [open, status, verifyState]);

  useEffect(() => {
    if (!open) return;
    const timer = hasActive ? setInterval(tick, POLL_MS) : null;
    window.addEventListener("focus", onFocus);
    return () => {
      if (timer) clearInterval(timer);
      window.removeEventListener("focus", onFocus);
    };
  }, [open, hasActive]);
}

export function ConnectDialog({ staff = true }: { staff?: boolean }) {
  const open = useConnectDialogStore((s) => s.open);
  useDialogEffects(open);
  if (!open) return null;
  return <DialogBox staff={staff} />;
}

function DialogBox({ staff }: { staff: boolean }) {
  const setOpen = useConnectDialogStore((s) => s.setOpen);
  const devOpen = useConnectStore((s) => s.devOpen);
  const advancedOpen = useConnectStore((s) => s.advancedOpen);
  const copied = useConnectStore((s) => s.copied);
  const liveMessage = useConnectStore((s) => s.liveMessage);
  const locked = useConnectStore((s) => Object.keys(s.flows).length > 0 || Object.keys(s.busy).length > 0);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    box.current?.focus();
    // Focus that wanders outside (a click on the backdrop) comes back in.
    const onFocusIn = (e: FocusEvent) => {
      if (box.current && e.target instanceof Node && !box.current.contains(e.target)) box.current.focus();
    };
    document.addEventListener("focusin", onFocusIn);
    return () => {
      document.removeEventListener("focusin", onFocusIn);
      before?.focus();
    };
  }, []);

  const onKeyDown = (e: ReactKeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      setOpen(false);
      return;
    }
    if (e.key !== "Tab" || !box.current) return;
    const items = [...box.current.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.offsetParent !== null || el === document.activeElement);
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement as HTMLElement);
    const next = e.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : at < 0 || at === items.length - 1 ? 0 : at + 1;
    e.preventDefault();
    items[next].focus();
  };

  return (
    <div
      className="connect-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && !locked) setOpen(false);
      }}
    >
      <div
        ref={box}
        className="connect-box"
        role="dialog"
        aria-modal="true"
        aria-labelledby="connect-title"
        aria-describedby="connect-desc"
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <header className="connect-header">
          <h2 id="connect-title">velorin’ı yapay zekâna ekle</h2>
          <button type="button" className="connect-close" aria-label="Kapat" title="Kapat (Esc)" onClick={() => setOpen(false)}>
            ×
          </button>
        </header>
        <p id="connect-desc" className="connect-desc">
          Kullandığın yapay zekâ (Claude, ChatGPT…) velorin’ın içtihat, mevzuat ve doktrin aramasını kullanabilsin; bir kez “İzin ver” demen yeter.
        </p>
        <section aria-labelledby="connect-apps">
          <h3 id="connect-apps" className="connect-section">
            Kullandığın uygulama
          </h3>
          <ul className="connect-list">
            {connectApps.map((c) => (
              <ConnectRow key={c.id} id={c.id} staff={staff} />
            ))}
          </ul>
        </section>
        <button type="button" className="connect-toggle" aria-expanded={devOpen} aria-controls="connect-dev" onClick={toggleDev}>
          <span>
            Geliştirici araçları
            {!devOpen && <span className="connect-faint"> (Claude Code, Cursor, VS Code, OpenCode)</span>}
          </span>
          <span>
            {devOpen ? "Gizle" : "Göster"} <span aria-hidden>{devOpen ? "▴" : "▾"}</span>
          </span>
        </button>
        {devOpen && (
          <ul id="connect-dev" className="connect-list">
            {connectDevTools.map((c) => (
              <ConnectRow key={c.id} id={c.id} staff={staff} />
            ))}
          </ul>
        )}
        {advancedOpen && (
          <div id="connect-adv" className="connect-advanced">
            <p>Listede olmayan bir uygulamaya elle eklemek için sunucu adresi:</p>
            <code className="connect-url">{mcpEndpointUrl}</code>
            <button type="button" className="connect-action connect-secondary" onClick={() => void copyEndpoint()}>
              {copied ? "✓ Kopyalandı" : "Kopyala"}
            </button>
            <button type="button" className="connect-link" onClick={openGuide}>
              Kurulum rehberi
            </button>
          </div>
        )}
        <footer className="connect-footer">
          <span>
            Sorun mu var?{" "}
            <button type="button" className="connect-link" onClick={openGuide}>
              Yardım
            </button>
          </span>
          <button type="button" className="connect-link" aria-expanded={advancedOpen} aria-controls="connect-adv" onClick={toggleAdvanced}>
            Gelişmiş
          </button>
        </footer>
        <div className="sr-only" role="status" aria-live="polite">
          {liveMessage}
        </div>
      </div>
    </div>
  );
}
