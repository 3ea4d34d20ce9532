// What the chat reads of the account's cloud documents: the signed-in user,
// a conversation's document (its attached case file and bound report) and
// the newest document analyses for the attachment menu. The application
// root installs the real reads from the cloud module; until then nobody is
// signed in as far as the chat knows, and every read finds nothing.

export interface ChatCloud {
  currentUid(): string | null;
  // users/{uid}/conversations/{conversationId}, or null when absent.
  readConversation(uid: string, conversationId: string): Promise<Record<string, unknown> | null>;
  // users/{uid}/document-analyses, newest createdAt first, at most `limit`.
  listDocumentAnalyses(uid: string, limit: number): Promise<Array<Record<string, unknown>>>;
}

const signedOut: ChatCloud = {
  currentUid: () => null,
  readConversation: async () => null,
  listDocumentAnalyses: async () => [],
};

let cloud: ChatCloud = signedOut;

export function installChatCloud(next: ChatCloud | null): void {
  cloud = next ?? signedOut;
}

export function chatCloud(): ChatCloud {
  return cloud;
}
