// Where the attachment menu opens: 340 px wide (never wider than the window
// less 16 px), anchored to its button, upward when there is room above (or
// more room above than below), else downward.

export interface Rect {
  top: number;
  bottom: number;
  left: number;
}

export interface Placement {
  upward: boolean;
  left: number;
  width: number;
  maxHeight: number;
  // Distance of the menu's top edge from the viewport top (downward), or of
  // its bottom edge from the viewport bottom (upward).
  top?: number;
  bottom?: number;
}

export function menuPlacement(button: Rect, viewportWidth: number, viewportHeight: number): Placement {
  const width = Math.min(340, viewportWidth - 16);
  const above = button.top - 16;
  const below = viewportHeight - button.bottom - 16;
  const left = Math.max(8, Math.min(button.left, viewportWidth - 348));
  const upward = above >= 260 || above >= below;
  if (upward) {
    return { upward, left, width, maxHeight: Math.min(420, above), bottom: viewportHeight - button.top + 8 };
  }
  return { upward, left, width, maxHeight: Math.min(420, below), top: button.bottom + 8 };
}
