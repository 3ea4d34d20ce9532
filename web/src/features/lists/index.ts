// Live lists of the account's records: document analyses and conversations.
export { RECENT_CONVERSATIONS, useConversations, useDocumentAnalyses, conversationEntry, type ConversationEntry, type DocumentAnalysis } from "./hooks";
export { addTopic, removeTopic, renameAnalysis, researchTopic, updateProjectId, deleteAnalysis, NOT_AUTHENTICATED } from "./documentAnalyses";
