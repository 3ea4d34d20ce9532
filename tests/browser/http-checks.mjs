// Checks of the test host's HTTP side over raw sockets: the token and
// origin rules, asset serving, and malformed or oversized requests, which a
// browser would never send. After the bad input the host must still answer.

import { readdirSync } from "node:fs";
import { connect } from "node:net";

// Parses every complete response at the start of `buf`.
function parseResponses(buf) {
  const out = [];
  let rest = buf;
  for (;;) {
    const end = rest.indexOf("\r\n\r\n");
    if (end < 0) break;
    const head = rest.subarray(0, end).toString("latin1").split("\r\n");
    const status = Number(head[0].split(" ")[1]);
    const headers = {};
    for (const line of head.slice(1)) {
      const i = line.indexOf(":");
      headers[line.slice(0, i).trim().toLowerCase()] = line.slice(i + 1).trim();
    }
    const len = Number(headers["content-length"] ?? 0);
    if (rest.length < end + 4 + len) break;
    out.push({ status, headers, body: rest.subarray(end + 4, end + 4 + len) });
    rest = rest.subarray(end + 4 + len);
  }
  return out;
}

// Sends `data` (string or Buffer, or a list written one after the other) on
// a fresh connection and collects `expect` responses, or what came before
// the host closed the connection.
export function rawRequest(port, data, { expect = 1, timeoutMs = 20_000, endAfterWrite = false } = {}) {
  return new Promise((resolve, reject) => {
    const sock = connect({ host: "127.0.0.1", port });
    let buf = Buffer.alloc(0);
    let done = false;
    const finish = (err) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      sock.destroy();
      if (err) reject(err);
      else resolve({ responses: parseResponses(buf), closed: sock.readableEnded });
    };
    const timer = setTimeout(() => finish(new Error("no answer in time")), timeoutMs);
    sock.on("connect", () => {
      for (const part of Array.isArray(data) ? data : [data]) sock.write(part);
      if (endAfterWrite) sock.end();
    });
    sock.on("data", (d) => {
      buf = Buffer.concat([buf, d]);
      if (parseResponses(buf).length >= expect) finish();
    });
    sock.on("error", (e) => (e.code === "ECONNRESET" || e.code === "EPIPE" ? finish() : finish(e)));
    sock.on("close", () => finish());
  });
}

function assert(cond, message) {
  if (!cond) throw new Error(message);
}

// The Host header every request names: the test host serves only its own
// address and port.
let hostName = "127.0.0.1";

function post(path, { token, origin, type = "application/json", body = "{}", extra = "" } = {}) {
  const b = Buffer.isBuffer(body) ? body : Buffer.from(body);
  return Buffer.concat([
    Buffer.from(
      `POST ${path} HTTP/1.1\r\nHost: ${hostName}\r\n` +
        (token ? `x-zelt-token: ${token}\r\nx-zelt-bridge: 1\r\n` : "") +
        (origin ? `Origin: ${origin}\r\n` : "") +
        `Content-Type: ${type}\r\nContent-Length: ${b.length}\r\n${extra}\r\n`,
    ),
    b,
  ]);
}

async function one(req, data, opts) {
  const { responses } = await req(data, opts);
  assert(responses.length >= 1, "no response");
  return responses[0];
}

// "refused": any 4xx or 5xx answer (the HTTP library's own choice).
function expectStatus(res, status, what) {
  if (status === "refused") {
    assert(res.status >= 400 && res.status < 600, `${what}: expected a refusal, got ${res.status}`);
    return;
  }
  assert(res.status === status, `${what}: expected ${status}, got ${res.status} ${res.body.toString().slice(0, 200)}`);
}

export function checkCases(host) {
  const { token, port } = host;
  const openDescriptors = () => readdirSync(`/proc/${host.child.pid}/fd`).length;
  const origin = `http://127.0.0.1:${port}`;
  hostName = `127.0.0.1:${port}`;
  const echo = "/__zelt/invoke/__test_echo";

  return [
    {
      name: "bridge requests without the right token or from another origin get 403",
      async run(req) {
        const cases = [
          ["no token", post(echo, {})],
          ["wrong token", post(echo, { token: "0".repeat(32) })],
          ["token prefix", post(echo, { token: token.slice(0, 31) })],
          ["foreign origin", post(echo, { token, origin: "http://127.0.0.1:1" })],
          ["events without token", `GET /__zelt/events HTTP/1.1\r\nHost: ${hostName}\r\n\r\n`],
          ["events with wrong token", `GET /__zelt/events?token=${"f".repeat(32)} HTTP/1.1\r\nHost: ${hostName}\r\n\r\n`],
          ["another host name", `GET / HTTP/1.1\r\nHost: rebound.example:${port}\r\n\r\n`],
          ["another port", `GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n`],
          ["no host", `GET / HTTP/1.1\r\n\r\n`, "refused"],
          ["bridge call with a body but no token", post(echo, { body: "x".repeat(1000) })],
        ];
        for (const [what, data, status = 403] of cases) expectStatus(await one(req, data), status, what);
        const ok = await one(req, post(echo, { token, origin, body: '{"k":"v"}' }));
        expectStatus(ok, 200, "with token");
        assert(ok.body.toString() === '{"k":"v"}', `echo body ${ok.body}`);
      },
    },
    {
      name: "assets are served at the origin's root with the page's headers",
      async run(req) {
        const page = await one(req, `GET / HTTP/1.1\r\nHost: ${hostName}\r\n\r\n`);
        expectStatus(page, 200, "/");
        assert(page.headers["content-type"]?.startsWith("text/html"), `type ${page.headers["content-type"]}`);
        assert(page.headers["access-control-allow-origin"] === origin, "ACAO header");
        const html = page.body.toString();
        assert(/<div id="root"><\/div>/.test(html), "entry page without root");
        const unknown = await one(req, `GET /dashboard?x=1 HTTP/1.1\r\nHost: ${hostName}\r\n\r\n`);
        expectStatus(unknown, 200, "/dashboard");
        assert(unknown.body.equals(page.body), "an unknown path serves the entry page");
        const script = /src="(\/assets\/[^"]+\.js)"/.exec(html)?.[1];
        assert(script, "no script in the entry page");
        const js = await one(req, `GET ${script} HTTP/1.1\r\nHost: ${hostName}\r\n\r\n`);
        expectStatus(js, 200, script);
        assert(js.headers["content-type"]?.startsWith("text/javascript"), `type ${js.headers["content-type"]}`);
        assert(!js.headers["content-security-policy"], "policy header on a script");
      },
    },
    {
      name: "malformed and oversized requests get an error and the host keeps answering",
      async run(req) {
        const cases = [
          ["garbage", "\x00\x01\x02 nonsense\r\n\r\n", "refused"],
          ["absolute address of another site", "GET http://evil.example/ HTTP/1.1\r\n\r\n", "refused"],
          ["bad version", "GET / HTTP/9.9\r\n\r\n", "refused"],
          ["bad header", "GET / HTTP/1.1\r\nno colon here\r\n\r\n", "refused"],
          ["bad length", "POST /x HTTP/1.1\r\nContent-Length: -5\r\n\r\n", "refused"],
          ["conflicting lengths", "POST /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", "refused"],
          ["huge body", post(echo, { token, extra: "" }).toString().replace("Content-Length: 2", "Content-Length: 268435457"), 413],
          ["chunked", `POST ${echo} HTTP/1.1\r\nHost: ${hostName}\r\nx-zelt-token: ${token}\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n`, 411],
          ["head too large", `GET / HTTP/1.1\r\nX-Big: ${"a".repeat(70 * 1024)}\r\n\r\n`, "closed"],
          ["invalid JSON", post(echo, { token, body: "{not json" }), 400],
          ["JSON nested 50k deep", post(echo, { token, body: "[".repeat(50000) + "]".repeat(50000) }), 400],
          ["event payload nested 50k deep", post("/__zelt/invoke/__test_emit", { token, body: `{"event":"e","payload":${"[".repeat(50000) + "]".repeat(50000)}}` }), 400],
          ["other method", `DELETE / HTTP/1.1\r\nHost: ${hostName}\r\n\r\n`, 405],
        ];
        for (const [what, data, status] of cases) {
          let res;
          try {
            if (status === "closed") {
              // Refused or simply dropped: either way nothing is served.
              const { responses } = await req(data);
              assert(responses.every((r) => r.status >= 400), `${what}: served ${responses[0]?.status}`);
              continue;
            }
            res = await one(req, data);
          } catch (e) {
            throw new Error(`${what}: ${e.message}`);
          }
          expectStatus(res, status, what);
        }

        // A body cut short by the client, and a head cut short: no answer
        // is owed, and the host must simply go on.
        await req([post(echo, { token, body: "x".repeat(1000) }).subarray(0, 200)], { endAfterWrite: true, expect: 1 });
        await req(["GET / HTTP/1.1\r\nHost:"], { endAfterWrite: true, expect: 1 });

        const ok = await one(req, post(echo, { token, body: "[1,2,3]" }));
        expectStatus(ok, 200, "after bad input");
        assert(ok.body.toString() === "[1,2,3]", `echo body ${ok.body}`);
      },
    },
    {
      name: "connections the client closes are released",
      async run(req) {
        const before = openDescriptors();
        for (let i = 0; i < 60; i++) {
          // Kept alive unless the host says otherwise; the client then closes.
          const res = await one(req, `GET / HTTP/1.1\r\nHost: ${hostName}\r\n\r\n`);
          expectStatus(res, 200, `request ${i}`);
        }
        const end = Date.now() + 10_000;
        while (openDescriptors() > before + 5 && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
        const after = openDescriptors();
        assert(after <= before + 5, `descriptors of the test host: ${before} before 60 closed connections, ${after} after`);
      },
    },
    {
      name: "idle and trickling connections do not lock the page out",
      async run(req) {
        const idle = [];
        for (let i = 0; i < 300; i++) idle.push(connect({ host: "127.0.0.1", port }).on("error", () => {}));
        await new Promise((r) => setTimeout(r, 300));
        idle[0].write("GET / HTTP/1.1\r\nHost: ");
        try {
          const ok = await one(req, post(echo, { token, body: '"still here"' }));
          expectStatus(ok, 200, "with 300 idle connections open");
        } finally {
          for (const s of idle) s.destroy();
        }
      },
    },
    {
      name: "one connection carries several requests, raw bodies included",
      async run(req) {
        const raw = Buffer.from([0, 1, 2, 255, 13, 10]);
        const { responses } = await req(
          [
            post(echo, { token, body: '"first"' }),
            post(echo, { token, type: "application/octet-stream", body: raw, extra: "x-name: a.pdf\r\n" }),
            `GET /__zelt/nothing HTTP/1.1\r\nHost: ${hostName}\r\n\r\n`,
          ],
          { expect: 3 },
        );
        assert(responses.length === 3, `got ${responses.length} responses`);
        expectStatus(responses[0], 200, "first");
        assert(responses[0].body.toString() === '"first"', "first body");
        expectStatus(responses[1], 200, "second");
        assert(responses[1].headers["content-type"] === "application/octet-stream", "raw reply type");
        assert(responses[1].body.equals(raw), "raw reply bytes");
        expectStatus(responses[2], 404, "unknown bridge path");
      },
    },
  ];
}
