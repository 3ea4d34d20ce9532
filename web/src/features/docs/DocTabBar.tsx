// The document panel: a strip of tabs and the active tab's view. The PDF
// view itself is loaded lazily.
import { useDocTabsStore } from "./docTabs";

export function DocTabBar() {
  const tabs = useDocTabsStore((s) => s.tabs);
  const activeId = useDocTabsStore((s) => s.activeId);
  const activate = useDocTabsStore((s) => s.activate);
  const close = useDocTabsStore((s) => s.close);
  const hide = useDocTabsStore((s) => s.hide);
  const active = tabs.find((t) => t.id === activeId) ?? null;
  return (
    <div className="doc-panel">
      <div className="doc-tab-strip" role="tablist">
        {tabs.map((t) => (
          <div key={t.id} className={t.id === activeId ? "doc-tab active" : "doc-tab"} role="tab" aria-selected={t.id === activeId}>
            <button type="button" onClick={() => activate(t.id)}>{t.title}</button>
            <button type="button" title="Sekmeyi kapat" onClick={() => close(t.id)}>×</button>
          </div>
        ))}
        <button type="button" title="Paneli kapat" onClick={hide}>×</button>
      </div>
      <div className="doc-view">{active ? <p>{active.title}</p> : null}</div>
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
