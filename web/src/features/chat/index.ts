// What the rest of the page uses of the chat.
export { ChatView } from "./ChatView";
export { ChatComposer, INSERT_EVENT } from "./ChatComposer";
export { ChatMessage } from "./ChatMessage";
export { ToolCallItem, ToolCallRow, ToolConfirmCard } from "./ToolCallRow";
export { ToolStepList } from "./ToolStepList";
export { useChatStore, STORAGE_KEY as CHAT_STORAGE_KEY } from "./chatStore";
export { useAttachedFileStore, useBoundReportStore } from "./contextStores";
export { openConversation, startNewConversation } from "./conversations";
export { installChatEnv, type ChatEnv } from "./chatEnv";
export type { ContinueInputs } from "./continueTiles";
export { installChatCloud, type ChatCloud } from "./chatCloud";
export * from "./chatApi";
export * from "./messageText";
export * from "./sources";
export { linkDecisionNumbers, linkDoctrineCitations } from "./citationLinks";
export type * from "./types";
