// The document tabs store (opening, jumping, closing, persistence, the
// account change) and the byte cache, against a fake host command.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const invokeCommand = vi.fn();
vi.mock("../../host/commands", () => ({ invokeCommand: (...a: unknown[]) => invokeCommand(...a) }));

import { resetAllStores } from "../../stores/registry";
import { fetchDocumentBytes } from "./docBytes";
import { DOCS_STORAGE_KEY, isInAppDocumentUrl, loadTabs, SAVE_DELAY_MS, useDocTabsStore } from "./docTabs";

const store = () => useDocTabsStore.getState();
const stored = () => JSON.parse(localStorage.getItem(DOCS_STORAGE_KEY) ?? "null");

beforeEach(() => {
  vi.useFakeTimers();
  store().reset();
  invokeCommand.mockReset();
});
afterEach(() => vi.useRealTimers());

describe("opening and closing tabs", () => {
  it("opens a tab once per document and jumps again on a repeated open with a page", () => {
    store().open("https://ornek.org/kitap.pdf", "  Borçlar Hukuku  ");
    store().hide();
    store().open("https://ornek.org/kitap.pdf#page=5");
    expect(store().tabs).toHaveLength(1);
    expect(store().tabs[0]).toMatchObject({ id: "https://ornek.org/kitap.pdf", title: "Borçlar Hukuku", page: 5, jump: 1 });
    expect(store().visible).toBe(true);

    store().setLastPage("https://ornek.org/kitap.pdf", 9);
    store().open("https://ornek.org/kitap.pdf", "x", 240);
    expect(store().tabs[0]).toMatchObject({ page: 9, printed: 240, jump: 2 });
    // A plain repeated open only shows the tab.
    store().open("https://ornek.org/kitap.pdf");
    expect(store().tabs[0]).toMatchObject({ printed: 240, jump: 2 });

    store().open("https://ornek.org/b.pdf#page=0");
    expect(store().tabs[1]).toMatchObject({ title: "Belge", page: 1, jump: 0 });
  });

  it("activates the tab that moved into a closed active tab's place, and hides with the last tab", () => {
    for (const n of ["a", "b", "c"]) store().open(`https://o.org/${n}.pdf`);
    store().activate("https://o.org/b.pdf");
    store().close("https://o.org/b.pdf");
    expect(store().activeId).toBe("https://o.org/c.pdf");
    store().close("https://o.org/c.pdf");
    expect(store().activeId).toBe("https://o.org/a.pdf");
    store().close("https://o.org/a.pdf");
    expect(store()).toMatchObject({ tabs: [], activeId: null, visible: false });
    store().show();
    expect(store().visible).toBe(false);
  });
});

describe("persistence", () => {
  it("writes 400 ms after the last change and reads the tabs back at their last pages", () => {
    store().open("https://o.org/a.pdf", "A");
    store().open("https://o.org/b.pdf#page=3", "B", 12);
    store().setLastPage("https://o.org/b.pdf", 7);
    vi.advanceTimersByTime(SAVE_DELAY_MS - 1);
    expect(localStorage.getItem(DOCS_STORAGE_KEY)).toBeNull();
    vi.advanceTimersByTime(1);
    expect(stored()).toEqual({
      tabs: [
        { id: "https://o.org/a.pdf", url: "https://o.org/a.pdf", title: "A" },
        { id: "https://o.org/b.pdf", url: "https://o.org/b.pdf", title: "B", lastPage: 7 },
      ],
      activeId: "https://o.org/b.pdf",
    });
    expect(loadTabs(localStorage.getItem(DOCS_STORAGE_KEY))).toEqual({
      tabs: [
        { id: "https://o.org/a.pdf", url: "https://o.org/a.pdf", title: "A", page: 1, jump: 0, lastPage: undefined },
        { id: "https://o.org/b.pdf", url: "https://o.org/b.pdf", title: "B", page: 7, jump: 0, lastPage: 7 },
      ],
      activeId: "https://o.org/b.pdf",
    });
  });

  it.each([
    ["not JSON", "{tabs:"],
    ["no tab list", '{"tabs":5}'],
    ["null", "null"],
  ])("reads an unreadable value (%s) as no tabs", (_, raw) => {
    expect(loadTabs(raw)).toEqual({ tabs: [], activeId: null });
  });

  it("takes the first tab when the stored active id names none", () => {
    const raw = JSON.stringify({ tabs: [{ id: "u1", url: "u1", title: "" }, { id: 3 }, { id: "u2", url: "u2", title: "T", lastPage: -2 }], activeId: "gone" });
    expect(loadTabs(raw)).toEqual({
      tabs: [
        { id: "u1", url: "u1", title: "Belge", page: 1, jump: 0, lastPage: undefined },
        { id: "u2", url: "u2", title: "T", page: 1, jump: 0, lastPage: undefined },
      ],
      activeId: "u1",
    });
  });

  it("forgets everything when the account changes, a pending write included", () => {
    store().open("https://o.org/a.pdf", "A");
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    store().open("https://o.org/b.pdf", "B");
    resetAllStores();
    vi.advanceTimersByTime(SAVE_DELAY_MS * 2);
    expect(localStorage.getItem(DOCS_STORAGE_KEY)).toBeNull();
    expect(store()).toMatchObject({ tabs: [], activeId: null, visible: false });
  });
});

describe("which addresses open in a tab", () => {
  it.each([
    ["https://ornek.org/dosya/Kitap.PDF?indir=1", true],
    ["http://ornek.org/a.pdf#page=4", true],
    ["https://ornek.org/sayfa#ek.pdf", false],
    ["https://ornek.org/a.pdf.html", false],
    ["ftp://ornek.org/a.pdf", false],
    ["https://tez.yok.gov.tr/UlusalTezMerkezi/TezGoster?key=abc", true],
    ["https://TEZ.YOK.GOV.TR/ulusaltezmerkezi/getTezPdf?id=1", true],
    ["https://tez.yok.gov.tr/UlusalTezMerkezi/tezSorguSonucYeni.jsp", false],
    ["https://dergipark.org.tr/tr/download/article-file/12345", true],
    ["https://www.dergipark.org.tr/en/download/article-file/9", true],
    ["https://dergipark.org.tr/download/article-file/9", false],
    ["https://baska.org/tr/download/article-file/9", false],
  ])("%s → %s", (url, expected) => {
    expect(isInAppDocumentUrl(url)).toBe(expected);
  });
});

describe("document bytes", () => {
  it("fetches once per address, retries after a failure and again after the tab closes", async () => {
    const bytes = new Uint8Array([37, 80, 68, 70]);
    invokeCommand.mockRejectedValueOnce("bağlanılamadı: zaman aşımı").mockResolvedValue(bytes);
    const url = "https://o.org/tekrar.pdf";
    await expect(fetchDocumentBytes(url)).rejects.toBe("bağlanılamadı: zaman aşımı");
    const [a, b] = await Promise.all([fetchDocumentBytes(url), fetchDocumentBytes(url)]);
    expect(a).toBe(bytes);
    expect(b).toBe(bytes);
    expect(invokeCommand).toHaveBeenCalledTimes(2);
    expect(invokeCommand).toHaveBeenCalledWith("doc_fetch", { url });

    store().open(url);
    store().close(url);
    await fetchDocumentBytes(url);
    expect(invokeCommand).toHaveBeenCalledTimes(3);
  });
});
