// The download glue: every export of the page ends with "make an object
// address for a blob, click an anchor with a download attribute". In the
// desktop window the bytes go to the host instead (`save_download`), files
// on the service's storage host are fetched by the host (`download_url`),
// and the outcome, also of downloads the web view made itself (event
// "zelt-download"), is shown as a toast. Outside the desktop shell nothing
// is installed and the browser's own downloads go on.
import { storageDownloadHost } from "../../config/settings";
import { inShell, listen } from "../../host/bridge";
import { invokeCommand, invokeRawCommand } from "../../host/commands";
import { baseName, decodeDataUrl, fallbackName } from "./names";
import { useDownloadToastStore } from "./store";

export const REGISTRY_KEEP_MS = 60_000;
const ALLOWED_HOSTS = [storageDownloadHost];

interface DownloadDone {
  path: string | null;
  name: string;
  ok: boolean;
}

const registry = new Map<string, Blob>();
let installed = false;

export function installDownloadInterception(): void {
  if (installed || !inShell()) return;
  installed = true;

  const create = URL.createObjectURL.bind(URL);
  const revoke = URL.revokeObjectURL.bind(URL);
  URL.createObjectURL = (obj: Blob | MediaSource) => {
    const url = create(obj);
    if (obj instanceof Blob) registry.set(url, obj);
    return url;
  };
  URL.revokeObjectURL = (url: string) => {
    revoke(url);
    // Kept a while: an export may revoke right after its click returns.
    setTimeout(() => registry.delete(url), REGISTRY_KEEP_MS);
  };

  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function (this: HTMLAnchorElement) {
    if (!intercept(this)) click.call(this);
  };

  document.addEventListener(
    "click",
    (e) => {
      if (e.button !== 0 || e.defaultPrevented) return;
      const target = e.target instanceof Element ? e.target : null;
      const a = target?.closest("a[download]");
      if (a instanceof HTMLAnchorElement && intercept(a)) e.preventDefault();
    },
    true,
  );

  listen<DownloadDone>("zelt-download", ({ payload }) => {
    useDownloadToastStore.getState().push({ name: payload?.name || "Dosya", path: payload?.path ?? null, ok: payload?.ok === true });
  }).catch(() => {});
}

// Handles the anchor's download when it can; false leaves it to the web view.
export function intercept(a: HTMLAnchorElement): boolean {
  if (!a.hasAttribute("download")) return false;
  const href = a.href;
  const given = (a.getAttribute("download") ?? "").trim();
  if (/^blob:/i.test(href)) {
    const known = registry.get(href);
    run(given, href, async () => {
      const blob = known ?? (await (await fetch(href)).blob());
      return { bytes: new Uint8Array(await blob.arrayBuffer()), type: blob.type };
    });
    return true;
  }
  if (/^data:/i.test(href)) {
    run(given, href, async () => decodeDataUrl(href));
    return true;
  }
  let url: URL;
  try {
    url = new URL(href);
  } catch {
    return false;
  }
  if (url.protocol === "https:" && ALLOWED_HOSTS.includes(url.hostname.toLowerCase())) {
    const name = given || fallbackName(href, "");
    void settle(name, invokeCommand("download_url", { url: href, name }));
    return true;
  }
  return false;
}

function run(given: string, href: string, read: () => Promise<{ bytes: Uint8Array; type: string }>): void {
  void (async () => {
    let name = given;
    try {
      const { bytes, type } = await read();
      name = given || fallbackName(href, type);
      await settle(name, invokeRawCommand<string>("save_download", bytes, { "x-name": encodeURIComponent(name) }), false);
    } catch (e) {
      fail(name || fallbackName(href, ""), e);
    }
  })();
}

async function settle(name: string, saving: Promise<unknown>, catchHere = true): Promise<void> {
  try {
    const path = (await saving) as string;
    useDownloadToastStore.getState().push({ name: baseName(path), path, ok: true });
  } catch (e) {
    if (!catchHere) throw e;
    fail(name, e);
  }
}

function fail(name: string, e: unknown): void {
  console.error("İndirme kaydedilemedi:", e);
  useDownloadToastStore.getState().push({ name, path: null, ok: false });
}
