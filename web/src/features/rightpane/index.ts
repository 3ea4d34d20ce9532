// The right side of the chat home: preview pane, sources panel, widths.
export { RightPane } from "./RightPane";
export { PreviewPane } from "./PreviewPane";
export { SourcesPanel } from "./SourcesPanel";
export { SourceCard } from "./SourceCard";
export { PaneResizeHandle } from "./PaneResizeHandle";
export { useAnswerSources } from "./useAnswerSources";
export { useRightPaneWidths } from "./widths";
