// The document panel: a strip of tabs and the active tab's PDF view. The
// view (and pdf.js with it) loads on first use.
import { lazy, Suspense } from "react";

import { Spinner } from "../../ui/Spinner";
import { useDocTabsStore } from "./docTabs";
import "./docs.css";

const PdfDocumentView = lazy(() => import("./PdfDocumentView").then((m) => ({ default: m.PdfDocumentView })));

export function DocTabBar() {
  const tabs = useDocTabsStore((s) => s.tabs);
  const activeId = useDocTabsStore((s) => s.activeId);
  const activate = useDocTabsStore((s) => s.activate);
  const close = useDocTabsStore((s) => s.close);
  const hide = useDocTabsStore((s) => s.hide);
  const active = tabs.find((t) => t.id === activeId) ?? tabs[0] ?? null;
  return (
    <div className="doc-panel" data-testid="doc-panel">
      <div className="doc-tab-strip" role="tablist" aria-label="Açık belgeler">
        {tabs.map((t) => (
          <div
            key={t.id}
            className={t.id === active?.id ? "doc-tab active" : "doc-tab"}
            onAuxClick={(e) => {
              if (e.button === 1) close(t.id);
            }}
          >
            <button type="button" role="tab" aria-selected={t.id === active?.id} title={t.title} onClick={() => activate(t.id)}>
              {t.title}
            </button>
            <button type="button" title="Sekmeyi kapat" aria-label="Sekmeyi kapat" onClick={() => close(t.id)}>
              ×
            </button>
          </div>
        ))}
        <button type="button" className="doc-panel-close" title="Paneli kapat" aria-label="Paneli kapat" onClick={hide}>
          ×
        </button>
      </div>
      <div className="doc-view">
        {active && (
          <Suspense fallback={<Spinner label="Belge indiriliyor…" />}>
            <PdfDocumentView key={active.id} tab={active} />
          </Suspense>
        )}
      </div>
    </div>
  );
}

export function DocTabsButton() {
  const count = useDocTabsStore((s) => s.tabs.length);
  const show = useDocTabsStore((s) => s.show);
  if (count === 0) return null;
  return (
    <button type="button" className="doc-tabs-button" title="Açık belgelere dön" onClick={show}>
      {"Belgeler (" + count + ")"}
    </button>
  );
}
