import { afterEach, describe, expect, it, vi } from "vitest";

import { clientVersion } from "../config/settings";
import * as bridge from "../host/bridge";
import { isApiUrl, redirectingFetch } from "./fetchRedirect";
import { citationTarget, handleLinkClick, isOutsideLink, linkTitle, openLink, registerDocumentOpener } from "./links";
import { applyTheme, isDark, parseThemeChoice, THEME_KEY, useThemeStore } from "./theme";

const API = "https://api.example.com";

describe("API origin matching", () => {
  it.each([
    ["https://api.example.com", true],
    ["https://api.example.com/chat/message", true],
    ["https://api.example.com/", true],
    ["https://api.example.com.evil", false],
    ["https://api.example.com.evil/chat", false],
    ["https://api.example.com@evil.example/x", false],
    ["https://api.example.com:8443/x", false],
    ["http://api.example.com/x", false],
    ["https://firestore.googleapis.com/v1", false],
    ["/relative/path", false],
  ])("%s -> %s", (url, expected) => {
    expect(isApiUrl(url, API)).toBe(expected);
  });
});

describe("fetch redirect", () => {
  const page = vi.fn(async () => new Response("page"));
  const host = vi.fn(async () => new Response("host"));
  const f = redirectingFetch(page as typeof fetch, host as typeof fetch, API);

  it("hands API requests to the host with the client header, keeping the init and its headers", async () => {
    await f(`${API}/chat/message`, { method: "POST", body: "{}", headers: { Authorization: "Bearer t" } });
    const [input, init] = host.mock.calls[0] as unknown as [string, RequestInit];
    expect(input).toBe(`${API}/chat/message`);
    expect(init.method).toBe("POST");
    const h = new Headers(init.headers);
    expect(h.get("X-Velorin-Client")).toBe(clientVersion);
    expect(h.get("authorization")).toBe("Bearer t");
    expect(page).not.toHaveBeenCalled();
  });

  it("takes the headers of a Request when the init has none", async () => {
    host.mockClear();
    await f(new Request(`${API}/jobs/search`, { headers: { "x-a": "1" } }));
    const h = new Headers((host.mock.calls[0] as unknown as [unknown, RequestInit])[1].headers);
    expect([h.get("x-a"), h.get("x-velorin-client")]).toEqual(["1", clientVersion]);
  });

  it("leaves every other request in the web view unchanged", async () => {
    host.mockClear();
    const init = { method: "GET" };
    for (const url of [`${API}.evil/x`, new URL("https://fonts.example/x"), "/__zelt/invoke/x"]) await f(url, init);
    expect(host).not.toHaveBeenCalled();
    expect(page.mock.calls.map((c) => (c as unknown[])[1])).toEqual([init, init, init]);
  });
});

describe("outside links", () => {
  const SITE = "https://velorin.ai";
  it.each([
    ["https://velorin.ai", false],
    ["https://velorin.ai/pricing", false],
    ["HTTPS://WWW.Velorin.ai/x", false],
    ["https://velorin.ai:8080/x", true],
    ["https://velorin.ai.evil.com", true],
    ["https://velorin.aix/", true],
    ["https://www.velorin.ai", false],
    ["http://example.com", true],
    ["mailto:a@b.c", false],
    ["/dashboard", false],
    ["", false],
  ])("%j -> %s", (href, outside) => {
    expect(isOutsideLink(href, SITE)).toBe(outside);
  });

  it.each([
    ["Aktaran Yılmaz, Ceza Hukuku, s. 45", { title: "Yılmaz", page: 45 }],
    ["Kaya, Eser, s.12", { title: "Kaya", page: 12 }],
    ["Demir s. 7 bakınız", { title: "Demir", page: 7 }],
    ["Yalnız başlık", { title: "Yalnız başlık", page: undefined }],
  ])("citation %j", (text, target) => {
    expect(citationTarget(text)).toEqual(target);
  });

  it.each([
    ["kısa metin", undefined],
    ["tam on iki k", undefined],
    ["on üç harfli.", "on üç harfli."],
    ["x".repeat(100), "x".repeat(80)],
  ])("title of %j", (text, title) => {
    expect(linkTitle(text)).toBe(title);
  });
});

describe("openLink and clicks", () => {
  afterEach(() => registerDocumentOpener(null));

  it("opens in the source window, falls back to the browser, and sends documents to the reader", async () => {
    const invoke = vi.spyOn(bridge, "invoke").mockImplementation(async (cmd) => {
      if (cmd === "viewer_open") throw "geçersiz adres";
      return null;
    });
    await openLink("https://example.com/a", "");
    expect(invoke.mock.calls).toEqual([
      ["viewer_open", { url: "https://example.com/a", title: null }],
      ["plugin:opener|open_url", { url: "https://example.com/a", with: null }],
    ]);
    const open = vi.fn();
    registerDocumentOpener({ matches: (u) => /\.pdf(\?|$)/.test(u), open });
    invoke.mockClear();
    await openLink("https://example.com/a.pdf?x=1", "Tez", 3);
    expect(open).toHaveBeenCalledWith("https://example.com/a.pdf?x=1", "Tez", 3);
    expect(invoke).not.toHaveBeenCalled();
  });

  it("intercepts primary clicks on outside anchors only", () => {
    const invoke = vi.spyOn(bridge, "invoke").mockResolvedValue(null);
    document.body.innerHTML = `
      <a id="cite" class="academic-cite-link" href="https://dergi.example/x">Aktaran Yılmaz, Eser, s. 45</a>
      <a id="own" href="https://velorin.ai/x">site</a>
      <a id="out" href="https://example.com/x"><span id="inner">kısa</span></a>`;
    const click = (id: string, init: MouseEventInit = {}) => {
      const e = new MouseEvent("click", { bubbles: true, cancelable: true, ...init });
      document.getElementById(id)!.dispatchEvent(e);
      handleLinkClick(e, "https://velorin.ai");
      return e.defaultPrevented;
    };
    expect(click("own")).toBe(false);
    expect(click("out", { button: 1 })).toBe(false);
    expect(click("inner")).toBe(true);
    expect(click("cite")).toBe(true);
    expect(invoke.mock.calls).toEqual([
      ["viewer_open", { url: "https://example.com/x", title: null }],
      ["viewer_open", { url: "https://dergi.example/x", title: "Yılmaz" }],
    ]);
  });
});

describe("theme", () => {
  it.each([
    ["light", "light"],
    ["dark", "dark"],
    ["system", "system"],
    ["DARK", "system"],
    [null, "system"],
  ])("stored %j counts as %s", (stored, choice) => {
    expect(parseThemeChoice(stored)).toBe(choice);
  });

  it.each([
    ["dark", false, true],
    ["light", true, false],
    ["system", true, true],
    ["system", false, false],
  ] as const)("%s with a dark system %s is dark: %s", (choice, prefers, dark) => {
    expect(isDark(choice, prefers)).toBe(dark);
  });

  it("stores, applies and keeps the choice", () => {
    useThemeStore.getState().set("dark");
    expect(localStorage.getItem(THEME_KEY)).toBe("dark");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(document.documentElement.dataset.theme).toBe("dark");
    applyTheme("light");
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    expect(document.documentElement.style.colorScheme).toBe("light");
  });
});
