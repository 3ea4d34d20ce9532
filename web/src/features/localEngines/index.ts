// The light part of the local-engine chat, which the chat, the sidebar and
// the account menu import: the scoped store of local conversations, the
// hand-over map, the choice and usage stores, the messages and the router.
// The runners and parsers (staff/) load only when a local turn runs.
export * from "./store";
export { listLegacyConversations, migrateLegacyConversations, promptLegacyMigration } from "./legacy";
export { attachCaseFile, attachedFileDisplayText, caseFileBlock, useLocalAttachStore } from "./attach";
export * from "./choices";
export * from "./usage";
export * from "./messages";
export { buildSystemPrompt } from "./prompt";
export { ensureMcpToken, forgetMcpToken, storedMcpToken } from "./mcpToken";
export * from "./sync";
export { buildTranscript, prepareHandover, routeToLocalEngine, selectedLocalEngine, wrapWithTranscript, type RoutedMessage } from "./route";
export { conversationDisplayTitle } from "./titles";
