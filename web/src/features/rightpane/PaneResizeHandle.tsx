// The drag strip on the right column's left edge. Dragging left widens the
// column; a double click returns the mode to its default width.
import type { PointerEvent as ReactPointerEvent } from "react";

import { CHAT_RESERVE, dragWidth, useRightPaneWidths, type ColumnMode } from "./widths";

export function PaneResizeHandle({ mode }: { mode: ColumnMode }) {
  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    const column = event.currentTarget.parentElement;
    const row = column?.parentElement;
    if (!column || !row) return;
    event.preventDefault();
    const style = getComputedStyle(row);
    const inner = row.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
    const upper = inner - CHAT_RESERVE;
    const startX = event.clientX;
    const startWidth = column.getBoundingClientRect().width;
    const store = useRightPaneWidths.getState();
    store.setDragging(true);
    const body = document.body.style;
    const before = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = "col-resize";
    body.userSelect = "none";

    const move = (e: PointerEvent) => store.setWidth(mode, dragWidth(startWidth, startX, e.clientX, upper));
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", up);
      body.cursor = before.cursor;
      body.userSelect = before.userSelect;
      useRightPaneWidths.getState().setDragging(false);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", up);
  };

  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label="Genişliği ayarla"
      title="Genişliği ayarla (çift tık: varsayılan)"
      data-testid="pane-resize-handle"
      className="zelt-resize-handle group absolute top-0 bottom-0 -left-[14px] z-10 w-[10px] cursor-col-resize"
      onPointerDown={onPointerDown}
      onDoubleClick={() => useRightPaneWidths.getState().reset(mode)}
    >
      <div className="mx-auto h-full w-[3px] rounded bg-(--color-accent) opacity-0 group-hover:opacity-60" />
    </div>
  );
}
