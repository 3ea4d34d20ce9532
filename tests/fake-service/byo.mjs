// The account's copies of desktop conversations, as the fake service keeps
// them: PUT /chat/conversations/{id}/byo writes messages (by id, ordered by
// time) and deletes the listed ids; GET …/messages pages them from the
// newest, `pageSize` at a time, older ones with ?before={id}; DELETE
// /chat/conversations/{id} removes the copy (404 when there is none).
export function createByoStore({ pageSize = 50 } = {}) {
  const conversations = new Map(); // id -> {engine, model, title, updatedAt, source, messages: Map}

  const ordered = (c) => [...c.messages.values()].sort((a, b) => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0));

  function reply(method, url, body) {
    const m = /^\/chat\/conversations\/([^/]+)(\/byo|\/messages)?$/.exec(url.pathname);
    if (!m) return null;
    const id = decodeURIComponent(m[1]);
    const conv = conversations.get(id);
    if (method === "PUT" && m[2] === "/byo") {
      if (!body || typeof body !== "object" || !Array.isArray(body.messages)) return { status: 422, json: { detail: { code: "invalid" } } };
      const c = conv ?? { source: "desktop-byo", messages: new Map() };
      Object.assign(c, { engine: body.engine, model: body.model, title: body.title, updatedAt: body.updatedAt });
      for (const msg of body.messages) c.messages.set(msg.id, msg);
      for (const gone of body.deleteIds ?? []) c.messages.delete(gone);
      conversations.set(id, c);
      return { status: 200, json: { ok: true } };
    }
    if (method === "GET" && m[2] === "/messages") {
      if (!conv) return { status: 404, json: { detail: "Sohbet bulunamadı" } };
      let all = ordered(conv);
      const before = url.searchParams.get("before");
      if (before) {
        const at = all.findIndex((x) => x.id === before);
        all = at >= 0 ? all.slice(0, at) : [];
      }
      const messages = all.slice(Math.max(0, all.length - pageSize));
      return {
        status: 200,
        json: { conversation: { engine: conv.engine, model: conv.model, source: conv.source, title: conv.title }, messages, hasMore: all.length > messages.length },
      };
    }
    if (method === "DELETE" && !m[2]) {
      if (!conv) return { status: 404, json: { detail: "Sohbet bulunamadı" } };
      conversations.delete(id);
      return { status: 204 };
    }
    return null;
  }

  return { conversations, reply, messagesOf: (id) => (conversations.has(id) ? ordered(conversations.get(id)) : null) };
}
