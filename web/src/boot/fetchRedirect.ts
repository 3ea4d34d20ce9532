// Backend requests go through the host's HTTP client: the page's global fetch
// is replaced so that every request to the API origin is handed to
// `hostFetch` with the "X-Velorin-Client" header, and every other request
// stays in the web view unchanged.
import { apiBaseUrl, clientVersion } from "../config/settings";
import { inShell } from "../host/bridge";
import { hostFetch } from "../host/http";

// True when `url` is the API origin itself or a path under it. A bare prefix
// test would also take "https://api.example.com.evil" or
// "https://api.example.com@evil", which must stay outside.
export function isApiUrl(url: string, base: string = apiBaseUrl): boolean {
  if (!url.startsWith(base)) return false;
  const next = url.charAt(base.length);
  return next === "" || next === "/";
}

export function requestUrl(input: RequestInfo | URL): string {
  if (typeof input === "string") return input;
  if (input instanceof URL) return input.href;
  return input.url;
}

type Fetch = typeof fetch;

// Builds the replacement; exported apart from the install step so tests can
// drive it with their own page fetch.
export function redirectingFetch(pageFetch: Fetch, viaHost: Fetch = hostFetch, base: string = apiBaseUrl): Fetch {
  return (input: RequestInfo | URL, init?: RequestInit) => {
    if (!isApiUrl(requestUrl(input), base)) return pageFetch(input, init);
    const source = init?.headers ?? (input instanceof Request ? input.headers : undefined);
    const headers = new Headers(source);
    headers.set("X-Velorin-Client", clientVersion);
    return viaHost(input, { ...init, headers });
  };
}

export function installFetchRedirect(): void {
  if (!inShell()) return;
  window.fetch = redirectingFetch(window.fetch.bind(window));
}
