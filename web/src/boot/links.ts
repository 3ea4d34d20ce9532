// Outside links: they open in the source window (host command
// `viewer_open`), or in the default browser when that fails. Links of the
// service's own web site are left to the web view.
import { websiteBaseUrl } from "../config/settings";
import { inShell } from "../host/bridge";
import { invokeCommand } from "../host/commands";
import { openExternalUrl } from "../services/opener";

// A document reader (in-app PDF tabs) registers here; until one does, every
// link goes to the source window.
export interface DocumentOpener {
  matches(url: string): boolean;
  open(url: string, title?: string, page?: number): void;
}
let documentOpener: DocumentOpener | null = null;
export function registerDocumentOpener(opener: DocumentOpener | null): void {
  documentOpener = opener;
}

function siteHost(base: string): string {
  return base.replace(/^https?:\/\//i, "").toLowerCase();
}

// An outside link: "http://" or "https://" (any case) followed by anything
// but the own site's host (optionally "www.") and then "/" or the end.
export function isOutsideLink(href: string, base: string = websiteBaseUrl): boolean {
  const m = /^https?:\/\//i.exec(href);
  if (!m) return false;
  const rest = href.slice(m[0].length).toLowerCase();
  const host = siteHost(base);
  for (const own of [host, "www." + host]) {
    if (rest === own || rest.startsWith(own + "/")) return false;
  }
  return true;
}

export async function openLink(url: string, title?: string, page?: number): Promise<void> {
  if (documentOpener?.matches(url)) {
    documentOpener.open(url, title, page);
    return;
  }
  try {
    await invokeCommand("viewer_open", { url, title: title ? title : null });
  } catch {
    try {
      await openExternalUrl(url);
    } catch {
      // Nothing else can open it; the click simply does nothing.
    }
  }
}

// Title and printed page of a literature citation link ("Aktaran Yazar,
// Eser, s. 45").
export function citationTarget(text: string): { title?: string; page?: number } {
  const pageMatch = /s\.\s*(\d+)/.exec(text);
  const comma = text.indexOf(",");
  const sWord = /(^|\s)s\./.exec(text);
  const sAt = sWord ? sWord.index + sWord[1].length : -1;
  const cuts = [comma, sAt].filter((i) => i >= 0);
  let title = cuts.length ? text.slice(0, Math.min(...cuts)) : text;
  title = title.replace(/aktaran/i, "").trim();
  return { title: title || undefined, page: pageMatch ? Number(pageMatch[1]) : undefined };
}

export function linkTitle(text: string): string | undefined {
  return text.length > 12 ? text.slice(0, 80) : undefined;
}

export function handleLinkClick(event: MouseEvent, base: string = websiteBaseUrl): void {
  if (event.defaultPrevented || event.button !== 0) return;
  const start = event.target instanceof Element ? event.target : null;
  const anchor = start?.closest("a[href]");
  if (!anchor) return;
  const href = anchor.getAttribute("href") ?? "";
  if (!isOutsideLink(href, base)) return;
  event.preventDefault();
  const text = (anchor.textContent ?? "").trim();
  if (anchor.classList.contains("academic-cite-link")) {
    const { title, page } = citationTarget(text);
    void openLink(href, title, page);
  } else {
    void openLink(href, linkTitle(text));
  }
}

export function installLinkInterception(): void {
  if (!inShell()) return;
  window.open = ((url?: string | URL) => {
    const target = url === undefined ? "" : String(url);
    if (isOutsideLink(target)) void openLink(target);
    return null;
  }) as typeof window.open;
  document.addEventListener("click", (e) => handleLinkClick(e));
}
