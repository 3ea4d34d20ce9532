// The in-app document tabs as the rest of the page sees them.
export { useDocTabsStore, isInAppDocumentUrl, docId, type DocTab } from "./docTabs";
export { DocTabBar, DocTabsButton } from "./DocTabBar";
export { fetchDocumentBytes } from "./docBytes";
export { DocSidePane } from "./DocSidePane";
