// The light part of the local-engine chat, which the sidebar and the
// account menu import: the scoped store of local conversations, the
// hand-over map, the choice and usage stores and the sync status. The
// engines' texts, the system prompt, the runners and the parsers (staff/)
// load only when a local turn runs, so they are not exported here.
export * from "./store";
export { listLegacyConversations, migrateLegacyConversations, promptLegacyMigration } from "./legacy";
export { attachCaseFile, attachedFileDisplayText, caseFileBlock, useLocalAttachStore } from "./attach";
export * from "./choices";
export * from "./usage";
export * from "./sync";
export { conversationDisplayTitle, engineDisplayName, isDesktopConversation } from "./titles";
