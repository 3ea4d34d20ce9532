// The chat home's layout: the chat and, beside it, a resizable column that
// shows the open documents, else the preview pane, else the answer's
// sources, else a narrow strip that opens them.
import { BookOpenIcon } from "@phosphor-icons/react";
import { memo, useEffect, useLayoutEffect, useRef, useState } from "react";

import { ChatView, useChatStore } from "../chat";
import { DocTabBar, DocTabsButton, useDocTabsStore } from "../docs";
import { PaneResizeHandle } from "./PaneResizeHandle";
import { PreviewPane } from "./PreviewPane";
import "./rightpane.css";
import { SourcesPanel } from "./SourcesPanel";
import { useAnswerSources } from "./useAnswerSources";
import { columnWidth, useRightPaneWidths, type ColumnMode } from "./widths";

const EXTRA_WIDE = 1536;

function useRowWidth(ref: React.RefObject<HTMLDivElement | null>): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => {
      const style = getComputedStyle(el);
      setWidth(el.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
  return width;
}

// Whether the sources panel is open: it opens when the answer has sources,
// unless the user collapsed it in this conversation.
function useSourcesOpen(count: number) {
  const conversationId = useChatStore((s) => s.conversationId);
  const [open, setOpen] = useState(count > 0);
  const [collapsed, setCollapsed] = useState(false);
  const seen = useRef(conversationId);
  useEffect(() => {
    if (seen.current === conversationId) return;
    seen.current = conversationId;
    setCollapsed(false);
    setOpen(count > 0);
  }, [conversationId, count]);
  useEffect(() => {
    if (count > 0 && !collapsed) setOpen(true);
  }, [count, collapsed]);
  return {
    open,
    collapse: () => {
      setOpen(false);
      setCollapsed(true);
    },
    expand: () => {
      setOpen(true);
      setCollapsed(false);
    },
  };
}

// The chat renders again only for its own reasons, not for every width
// change of the column beside it while dragging.
const ChatColumn = memo(function ChatColumn({ displayName, hasContent }: { displayName?: string; hasContent: boolean }) {
  return (
    <div className={`zelt-chat-col min-w-0 flex-1 ${hasContent ? "rounded-xl border border-(--color-border)" : "zelt-idle"}`}>
      <ChatView zelt displayName={displayName} />
    </div>
  );
});

export function RightPane({ displayName }: { displayName?: string }) {
  const row = useRef<HTMLDivElement>(null);
  const rowWidth = useRowWidth(row);
  const hasContent = useChatStore((s) => s.messages.length > 0 || s.isStreaming);
  const previewOpen = useChatStore((s) => s.previewOpen);
  const docsShown = useDocTabsStore((s) => s.visible && s.tabs.length > 0);
  const sources = useAnswerSources();
  const panel = useSourcesOpen(sources.length);
  const widths = useRightPaneWidths((s) => s.widths);
  const dragging = useRightPaneWidths((s) => s.dragging);

  const mode: ColumnMode | null = docsShown ? "doc" : previewOpen ? "preview" : panel.open ? "sources" : null;
  const hidden = !hasContent && !docsShown;
  const extraWide = typeof window !== "undefined" && window.innerWidth >= EXTRA_WIDE;
  const width = columnWidth(mode, rowWidth, mode ? widths[mode] : undefined, extraWide);

  return (
    <div ref={row} className="zelt-right-row mx-auto flex h-full w-full max-w-[1500px] gap-5 px-3 pb-3" data-testid="right-row">
      <ChatColumn displayName={displayName} hasContent={hasContent} />
      {!hidden && (
        <div
          className={`zelt-right-col relative h-full shrink-0 ${dragging ? "" : "transition-[width] duration-300"}`}
          style={{ width }}
          data-mode={mode ?? "strip"}
          data-testid="right-column"
        >
          {mode && <PaneResizeHandle mode={mode} />}
          {(mode === "preview" || mode === "sources") && (
            <div className="absolute right-3 bottom-3 z-10">
              <DocTabsButton />
            </div>
          )}
          {mode === "doc" && <DocTabBar />}
          {mode === "preview" && <PreviewPane backToClose />}
          {mode === "sources" && <SourcesPanel onCollapse={panel.collapse} />}
          {mode === null && (
            <button type="button" className="zelt-src-strip flex h-full w-full flex-col items-center gap-2 py-3" title="Kaynakları aç" onClick={panel.expand}>
              <BookOpenIcon aria-hidden />
              {sources.length > 0 && <span className="text-xs">{sources.length}</span>}
              <span className="[writing-mode:vertical-rl] text-xs">Kaynaklar</span>
            </button>
          )}
        </div>
      )}
    </div>
  );
}
