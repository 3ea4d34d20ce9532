// The fake backend's chat with state: the conversations a POST /chat/message
// creates or continues, kept per account for the life of the fake, their
// message pages and their deletion, and the conversation document the
// service writes beside them (users/{uid}/conversations/{id}: title,
// lastMessage, messageCount, createdAt, updatedAt) through the `documents`
// adapter: {write(path, fields), remove(path)} (the emulator or the
// in-memory cloud), or none.
//
// Routes (each needs a bearer token naming the account):
//   POST /chat/message {message, conversationId?}   streams "conversation_id",
//        the answer's tokens and "done" {messageId}, header X-Conversation-Id
//   GET /chat/conversations/{id}/messages[?limit&before]
//        {conversation: {engine, model, source}, messages, hasMore}
//   DELETE /chat/conversations/{id}                 204, 404 when unknown
// A conversation of another account answers 404, as an unknown one does.
import { uidOf } from "./server.mjs";

const PAGE = 50;
const sse = (record) => `data: ${JSON.stringify(record)}\n\n`;
const notFound = { status: 404, json: { detail: "Conversation not found" } };

// The answer to a message: its words echoed back after a fixed opening.
export const defaultAnswer = (message) => `Yanıt: ${message}`;

export function conversationStore({ documents = null, answer = defaultAnswer } = {}) {
  const conversations = new Map(); // id -> {uid, title, messages, createdAt, updatedAt}
  let seq = 0;
  const now = () => new Date().toISOString();
  const owned = (id, uid) => {
    const c = conversations.get(id);
    return c && c.uid === uid ? c : null;
  };
  const docPath = (uid, id) => `users/${uid}/conversations/${id}`;

  async function post(entry, uid) {
    const body = typeof entry.body === "object" && entry.body !== null ? entry.body : {};
    const text = typeof body.message === "string" ? body.message : "";
    if (!text.trim()) return { status: 422, json: { detail: "message must not be empty" } };
    let id = typeof body.conversationId === "string" && body.conversationId ? body.conversationId : null;
    if (id && !owned(id, uid)) return notFound;
    const at = now();
    if (!id) {
      id = `sohbet-${++seq}`;
      conversations.set(id, { uid, title: text.slice(0, 80), messages: [], createdAt: at, updatedAt: at });
    }
    const c = conversations.get(id);
    const reply = answer(text);
    const user = { id: `m-${++seq}`, role: "user", content: text, createdAt: at };
    const assistant = { id: `m-${++seq}`, role: "assistant", content: reply, toolCalls: [], createdAt: at };
    c.messages.push(user, assistant);
    c.updatedAt = at;
    await documents?.write(docPath(uid, id), {
      title: c.title,
      lastMessage: reply,
      messageCount: c.messages.length,
      createdAt: c.createdAt,
      updatedAt: c.updatedAt,
    });
    const words = reply.split(/(?<= )/);
    return {
      status: 200,
      headers: { "content-type": "text/event-stream", "x-conversation-id": id },
      stream: [sse({ type: "conversation_id", id }), ...words.map((w) => sse({ type: "token", text: w })), sse({ type: "done", messageId: assistant.id })],
    };
  }

  function page(c, query) {
    const params = new URLSearchParams(query);
    const limit = Math.max(1, Number(params.get("limit")) || PAGE);
    const before = params.get("before");
    let end = c.messages.length;
    if (before) {
      const at = c.messages.findIndex((m) => m.id === before);
      end = at < 0 ? 0 : at;
    }
    const start = Math.max(0, end - limit);
    return {
      status: 200,
      json: { conversation: { engine: null, model: null, source: null }, messages: c.messages.slice(start, end), hasMore: start > 0 },
    };
  }

  // The reply for a logged request, or null when the route is not ours.
  async function handle(entry) {
    const messages = /^\/chat\/conversations\/([^/]+)\/messages$/.exec(entry.path);
    const one = /^\/chat\/conversations\/([^/]+)$/.exec(entry.path);
    const ours = (entry.method === "POST" && entry.path === "/chat/message") || (entry.method === "GET" && messages) || (entry.method === "DELETE" && one);
    if (!ours) return null;
    const uid = uidOf(entry.headers.authorization);
    if (!uid) return { status: 401, json: { detail: "Not authenticated" } };
    if (entry.method === "POST") return post(entry, uid);
    const id = decodeURIComponent((messages ?? one)[1]);
    const c = owned(id, uid);
    if (!c) return notFound;
    if (entry.method === "GET") return page(c, entry.query);
    conversations.delete(id);
    await documents?.remove(docPath(uid, id));
    return { status: 204 };
  }

  // True for a path of one of this chat's conversations (a desktop
  // conversation's copy of the same id is another store's).
  const knows = (path) => {
    const m = /^\/chat\/conversations\/([^/]+)(?:\/messages)?$/.exec(path);
    return !!m && conversations.has(decodeURIComponent(m[1]));
  };

  return { handle, knows, ids: (uid) => [...conversations].filter(([, c]) => c.uid === uid).map(([id]) => id) };
}
