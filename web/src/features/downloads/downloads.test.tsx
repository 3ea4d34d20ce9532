// The download glue in jsdom: names, data: decoding, the four hooks with
// the host's commands faked at the bridge, and the toasts.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

const host = vi.hoisted(() => ({
  calls: [] as { cmd: string; args: unknown; headers?: Record<string, string>; bytes?: Uint8Array }[],
  fail: null as string | null,
  listeners: new Map<string, (e: { event: string; payload: unknown }) => void>(),
}));
vi.mock("../../host/bridge", async (orig) => ({
  ...(await orig<object>()),
  inShell: () => true,
  listen: async (event: string, h: (e: { event: string; payload: unknown }) => void) => {
    host.listeners.set(event, h);
    return () => {};
  },
}));
vi.mock("../../host/commands", () => ({
  invokeCommand: async (cmd: string, args: unknown) => {
    host.calls.push({ cmd, args });
    if (host.fail) throw host.fail;
    if (cmd === "download_url") return `/home/u/Downloads/${(args as { name: string }).name}`;
    return null;
  },
  invokeRawCommand: async (cmd: string, bytes: Uint8Array, headers: Record<string, string>) => {
    host.calls.push({ cmd, args: null, headers, bytes: new Uint8Array(bytes) });
    if (host.fail) throw host.fail;
    return `/home/u/Downloads/${decodeURIComponent(headers["x-name"])}`;
  },
}));

import { DownloadToasts } from "./DownloadToasts";
import { installDownloadInterception } from "./interception";
import { DATA_URL_ERROR, decodeDataUrl, fallbackName } from "./names";
import { TOAST_MS, useDownloadToastStore } from "./store";

const flush = () => act(() => new Promise((r) => setTimeout(r, 20)));

function anchor(href: string, download: string | null): HTMLAnchorElement {
  const a = document.createElement("a");
  a.href = href;
  if (download !== null) a.setAttribute("download", download);
  document.body.appendChild(a);
  return a;
}

beforeAll(() => {
  // jsdom has no object addresses of its own.
  let n = 0;
  URL.createObjectURL = () => `blob:zelt://localhost/${++n}`;
  URL.revokeObjectURL = () => {};
  installDownloadInterception();
});
beforeEach(() => {
  host.calls = [];
  host.fail = null;
  useDownloadToastStore.getState().reset();
});
afterEach(() => {
  document.body.innerHTML = "";
  vi.useRealTimers();
});

describe("names", () => {
  it.each([
    ["https://x.example/a/rapor.docx", "", "rapor.docx"],
    ["https://x.example/a/rapor.backup1", "", "indirilen-dosya"],
    ["https://x.example/a/%C4%B0%C3%A7tihat.pdf?x=1", "", "İçtihat.pdf"],
    ["blob:zelt://localhost/5f0c-11", "application/pdf", "indirilen-dosya.pdf"],
    ["blob:zelt://localhost/5f0c-11", "text/plain", "indirilen-dosya"],
    ["https://x.example/%E0%A4", "application/PDF", "indirilen-dosya.pdf"],
  ])("%s (%s) falls back to %s", (href, type, name) => {
    expect(fallbackName(href, type)).toBe(name);
  });

  it("decodes base64 and percent-encoded data: addresses to bytes", () => {
    expect(decodeDataUrl("data:application/pdf;base64,JVBERg==")).toEqual({ bytes: new Uint8Array([37, 80, 68, 70]), type: "application/pdf" });
    expect(decodeDataUrl("data:,a%20%FFş")).toEqual({ bytes: new Uint8Array([97, 32, 255, 0xc5, 0x9f]), type: "application/octet-stream" });
    for (const bad of ["data:;base64,@@@", "data:text/plain,%G1", "data:nocomma"]) expect(() => decodeDataUrl(bad)).toThrow(DATA_URL_ERROR);
  });
});

describe("interception", () => {
  it("hands a blob export's exact bytes to save_download under its name", async () => {
    const bytes = new Uint8Array([0, 1, 2, 255]);
    const url = URL.createObjectURL(new Blob([bytes], { type: "application/pdf" }));
    anchor(url, " İçtihat raporu.pdf ").click();
    URL.revokeObjectURL(url); // revoked at once; the registry still has it
    await flush();
    expect(host.calls).toEqual([
      { cmd: "save_download", args: null, headers: { "x-name": encodeURIComponent("İçtihat raporu.pdf") }, bytes },
    ]);
    expect(useDownloadToastStore.getState().toasts).toMatchObject([{ name: "İçtihat raporu.pdf", path: "/home/u/Downloads/İçtihat raporu.pdf", ok: true }]);
  });

  it("names an unnamed PDF blob and decodes data: links clicked by the user", async () => {
    const url = URL.createObjectURL(new Blob(["%PDF"], { type: "application/pdf" }));
    anchor(url, "").click();
    const a = anchor("data:text/plain,merhaba", "not.txt");
    fireEvent.click(a);
    await flush();
    const byName = Object.fromEntries(host.calls.map((c) => [c.headers?.["x-name"], c.bytes]));
    expect(Object.keys(byName).sort()).toEqual(["indirilen-dosya.pdf", "not.txt"]);
    expect(new TextDecoder().decode(byName["not.txt"])).toBe("merhaba");
  });

  it("fails an undecodable data: link with a toast, and leaves other links alone", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    anchor("data:;base64,@@@", "x.bin").click();
    await flush();
    expect(errors).toHaveBeenCalledWith("İndirme kaydedilemedi:", DATA_URL_ERROR);
    expect(useDownloadToastStore.getState().toasts).toMatchObject([{ name: "x.bin", path: null, ok: false }]);

    // Not handled: no download attribute, an outside https host, http, a
    // middle click and a click already prevented.
    const clicked = vi.fn((e: MouseEvent) => e.preventDefault());
    document.addEventListener("click", clicked);
    const plain = anchor("blob:zelt://localhost/x", null);
    plain.click();
    anchor("https://example.com/a.pdf", "a.pdf").click();
    anchor("http://firebasestorage.googleapis.com/a.pdf", "a.pdf").click();
    fireEvent.click(anchor("data:,x", "y.txt"), { button: 1 });
    window.addEventListener("click", (e) => e.preventDefault(), { capture: true, once: true });
    fireEvent.click(anchor("data:,x", "z.txt"));
    document.removeEventListener("click", clicked);
    await flush();
    expect(host.calls).toEqual([]);
    errors.mockRestore();
  });

  it("asks the host to fetch files of the storage host", async () => {
    anchor("https://firebasestorage.googleapis.com/v0/b/x/o/dilekce.udf?alt=media", "").click();
    await flush();
    expect(host.calls).toEqual([
      { cmd: "download_url", args: { url: "https://firebasestorage.googleapis.com/v0/b/x/o/dilekce.udf?alt=media", name: "dilekce.udf" } },
    ]);
  });

  it("turns the host's zelt-download events into toasts", async () => {
    host.listeners.get("zelt-download")!({ event: "zelt-download", payload: { path: null, name: "", ok: false } });
    host.listeners.get("zelt-download")!({ event: "zelt-download", payload: { path: "/d/a.pdf", name: "a.pdf", ok: true } });
    expect(useDownloadToastStore.getState().toasts).toMatchObject([
      { name: "Dosya", path: null, ok: false },
      { name: "a.pdf", path: "/d/a.pdf", ok: true },
    ]);
  });
});

describe("toasts", () => {
  it("keeps three, drops each after 8 s, and reveals a saved file", async () => {
    vi.useFakeTimers();
    const { push } = useDownloadToastStore.getState();
    render(<DownloadToasts />);
    act(() => {
      push({ name: "1.pdf", path: "/d/1.pdf", ok: true });
      push({ name: "2.pdf", path: null, ok: false });
      push({ name: "3.pdf", path: "/d/3.pdf", ok: true });
      push({ name: "4.pdf", path: "/d/4.pdf", ok: true });
    });
    expect(screen.getAllByRole("status").map((t) => t.textContent)).toEqual([
      "⚠İndirilemedi: 2.pdf×",
      "✓İndirildi: 3.pdfGöster×",
      "✓İndirildi: 4.pdfGöster×",
    ]);
    expect(screen.getByTitle("3.pdf")).toBeTruthy();
    fireEvent.click(screen.getAllByText("Göster")[0]);
    expect(host.calls).toEqual([{ cmd: "download_reveal", args: { path: "/d/3.pdf" } }]);
    expect(screen.getAllByRole("status")).toHaveLength(2);
    fireEvent.click(screen.getAllByLabelText("Kapat")[0]);
    expect(screen.getAllByRole("status")).toHaveLength(1);
    act(() => vi.advanceTimersByTime(TOAST_MS));
    expect(screen.queryAllByRole("status")).toHaveLength(0);
  });
});
