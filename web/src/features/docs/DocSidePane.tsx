// The document panel's place beside the screens other than the chat home
// (whose right pane shows it): 58 % of the width while the panel is
// visible, else the button that brings it back while tabs are open.
import { DocTabBar, DocTabsButton } from "./DocTabBar";
import { useDocTabsStore } from "./docTabs";

export function DocSidePane() {
  const visible = useDocTabsStore((s) => s.visible && s.tabs.length > 0);
  if (visible)
    return (
      <aside className="min-w-0 shrink-0 border-l border-(--zelt-sidebar-border)" style={{ width: "58%" }}>
        <DocTabBar />
      </aside>
    );
  return <DocTabsButton />;
}
