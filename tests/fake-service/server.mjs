// A fake of the service's backend for tests: an HTTP server on 127.0.0.1
// only, serving the endpoints the web interface calls, with
//   - scripted replies (`script`), taken in order, else the defaults below;
//   - a request log (`requests`): method, path, query, headers, JSON body;
//   - streamed answers that stay open until released (`{stream, hold}` and
//     `release`), for the chat's streamed replies;
//   - the account's copies of desktop conversations (`byo`, byo.mjs);
//   - research-job hooks: POST /jobs/search creates a job through the
//     `jobs` adapter given at start (the emulator or the in-memory cloud),
//     and `advanceJob` moves it on (then touches it again a few times,
//     where the adapter can `nudge`);
//   - with `conversations` (true, or {documents, answer}): a chat that keeps
//     what POST /chat/message creates, with its message pages, deletion and
//     conversation documents (conversations.mjs).
//
//   import { startFakeService } from "tests/fake-service/server.mjs";
//   const svc = await startFakeService({ jobs, conversations });
//   svc.url            // "http://127.0.0.1:PORT"
//   await svc.stop();
//
// Run alone (`node server.mjs`) it prints "FAKE_SERVICE url=..." and serves
// until ended.
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { fileURLToPath } from "node:url";

import { createByoStore } from "./byo.mjs";
import { conversationStore } from "./conversations.mjs";

// The running version, as the release server names it between releases.
const VERSION = readFileSync(new URL("../../VERSION", import.meta.url), "utf8").trim();

const DEFAULTS = {
  // The release server between releases: the current version, so an update
  // check finds nothing (the package is never fetched).
  "GET /zelt/none.json": () => ({ status: 200, json: { version: VERSION, notes: "", pub_date: "", url: "https://127.0.0.1/zelt/none.tar.gz", signature: "-" } }),
  "POST /analyze/case": () => ({ status: 200, json: { analysis: "Örnek analiz metni." } }),
  "DELETE /document/*": () => ({ status: 204 }),
  "POST /chat/message": () => ({ status: 200, headers: { "content-type": "text/event-stream" }, stream: ['data: {"type":"done"}\n\n'] }),
  // The account's MCP tokens: none listed; a new one on request.
  "GET /api/mcp/tokens": () => ({ status: 200, json: { tokens: [] } }),
  "POST /api/mcp/tokens": () => ({ status: 200, json: { raw_token: "vz_fake_mcp_token", prefix: "vz_fake" } }),
};

function defaultReply(key) {
  const d = Object.entries(DEFAULTS).find(([k]) => matchKey(k, key));
  return d ? d[1]() : { status: 404, json: { detail: `Not Found: ${key}` } };
}

function matchKey(pattern, key) {
  if (pattern === key) return true;
  if (!pattern.endsWith("*")) return false;
  return key.startsWith(pattern.slice(0, -1));
}

export async function startFakeService({ port = 0, jobs = null, byoPageSize, conversations = null } = {}) {
  const byo = createByoStore({ pageSize: byoPageSize });
  const chat = conversations ? conversationStore(conversations === true ? {} : conversations) : null;
  const scripted = []; // {key, reply}
  const standing = []; // {key, reply}: answered every time, after scripted
  const requests = [];
  const held = new Map(); // id -> {res, resolve}
  let jobSeq = 0;
  let holdSeq = 0;
  const waiters = [];

  const server = createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const raw = Buffer.concat(chunks).toString("utf8");
    let body = null;
    try {
      body = raw ? JSON.parse(raw) : null;
    } catch {
      body = raw;
    }
    res.setHeader("access-control-allow-origin", "*");
    // A preflight names the headers it wants (the storage client sends its
    // own); this loopback fake allows what is asked.
    res.setHeader("access-control-allow-headers", req.headers["access-control-request-headers"] || "authorization, content-type, x-velorin-client");
    res.setHeader("access-control-allow-methods", "GET, POST, PUT, PATCH, DELETE");
    if (req.method === "OPTIONS") return void res.writeHead(204).end();

    const key = `${req.method} ${url.pathname}`;
    const entry = { method: req.method, path: url.pathname, query: url.search, headers: req.headers, body, at: Date.now() };
    requests.push(entry);
    for (const w of waiters.splice(0)) w();

    let reply;
    const i = scripted.findIndex((s) => matchKey(s.key, key));
    const always = standing.find((s) => matchKey(s.key, key));
    if (i >= 0) reply = scripted.splice(i, 1)[0].reply;
    else if (always) reply = always.reply;
    else if (key === "POST /jobs/search") reply = await createJob(body, req.headers);
    else if (chat?.knows(url.pathname)) reply = await chat.handle(entry);
    else if ((reply = byo.reply(req.method, url, body))) {
      // A desktop conversation's copy on the account.
    } else reply = (await chat?.handle(entry)) ?? defaultReply(key);
    if (typeof reply === "function") reply = await reply(entry);
    send(res, reply);
  });

  const nudges = new Map(); // job id -> stops the touches after its last move

  async function createJob(body, headers) {
    const id = `job-${++jobSeq}`;
    const uid = uidOf(headers.authorization);
    if (jobs) await jobs.create(id, { status: "pending", statusMessage: "Sırada", input: body ?? {}, userId: uid });
    return { status: 200, json: { job_id: id, status: "pending" } };
  }

  function send(res, reply) {
    const headers = { ...(reply.headers ?? {}) };
    if (reply.json !== undefined) headers["content-type"] ??= "application/json";
    res.writeHead(reply.status ?? 200, reply.statusText ?? undefined, headers);
    if (reply.stream) {
      for (const c of reply.stream) res.write(c);
      if (reply.hold) {
        const id = reply.holdId ?? `hold-${++holdSeq}`;
        held.set(id, res);
        res.on("close", () => held.delete(id));
        return;
      }
      return void res.end();
    }
    if (reply.json !== undefined) return void res.end(JSON.stringify(reply.json));
    res.end(reply.body ?? "");
  }

  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });
  const url = `http://127.0.0.1:${server.address().port}`;

  return {
    url,
    requests,
    byo,
    // Queues one reply for "METHOD /path" ("*" at the end matches a prefix):
    // {status, statusText, json | body | stream, headers, hold, holdId}, or a
    // function of the logged request that answers one.
    script(key, reply) {
      scripted.push({ key, reply });
    },
    // A reply given every time "METHOD /path" is asked for and no scripted
    // one waits; the first matching key wins.
    always(key, reply) {
      standing.push({ key, reply });
    },
    // Writes more to a held stream, and ends it when `end` is set.
    release(id, more = [], end = true) {
      const res = held.get(id);
      if (!res) return false;
      for (const c of more) res.write(c);
      if (end) {
        res.end();
        held.delete(id);
      }
      return true;
    },
    heldIds: () => [...held.keys()],
    // The ids of an account's kept conversations (with `conversations`).
    conversationIds: (uid) => chat?.ids(uid) ?? [],
    async advanceJob(id, fields) {
      if (!jobs) throw new Error("no jobs adapter");
      nudges.get(id)?.();
      await jobs.update(id, fields);
      if (jobs.nudge) nudges.set(id, jobs.nudge(id));
    },
    // Resolves once a request matching `pred` has been logged.
    async waitForRequest(pred, ms = 10_000) {
      const end = Date.now() + ms;
      for (;;) {
        const hit = requests.find(pred);
        if (hit) return hit;
        if (Date.now() > end) throw new Error("no matching request reached the fake service");
        await new Promise((r) => {
          waiters.push(r);
          setTimeout(r, 100);
        });
      }
    },
    async stop() {
      for (const stop of nudges.values()) stop();
      for (const res of held.values()) res.destroy();
      held.clear();
      server.closeAllConnections?.();
      await new Promise((r) => server.close(r));
    },
  };
}

// The uid inside a bearer token: the emulator's tokens are unsigned JWTs,
// the in-memory cloud's are "memory-token-<uid>". Trusted only because this
// is a test fake.
export function uidOf(authorization) {
  const token = /^Bearer (.+)$/.exec(authorization ?? "")?.[1];
  if (!token) return null;
  if (token.startsWith("memory-token-")) return token.slice("memory-token-".length);
  try {
    return JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString("utf8")).user_id ?? null;
  } catch {
    return null;
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const svc = await startFakeService({ port: Number(process.env.PORT ?? 0) });
  console.log(`FAKE_SERVICE url=${svc.url}`);
  const stop = async () => {
    await svc.stop();
    process.exit(0);
  };
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}
