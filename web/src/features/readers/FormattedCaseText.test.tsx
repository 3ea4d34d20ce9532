import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { DictionaryPopup } from "./DictionaryPopup";
import { FormattedCaseText, type FormattedCaseTextHandle } from "./FormattedCaseText";

// Rendering under a fully loaded machine (parallel browser builds) can be slow.
vi.setConfig({ testTimeout: 20_000 });

vi.mock("./dictionary", () => ({ lookupDictionary: vi.fn(() => new Promise(() => {})) }));

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const PARAGRAPHED = "3. Ceza Dairesi 2019/5 E. 2020/1 K.\n\nDAVACI : Kasten öldürme\n\nBirinci paragraf kasten yazıldı.\n\nİkinci paragraf Kasten yazıldı ve kasten.";

function selectText(node: Node, start: number, end: number) {
  const range = document.createRange();
  range.setStart(node, start);
  range.setEnd(node, end);
  const sel = window.getSelection()!;
  sel.removeAllRanges();
  sel.addRange(range);
}

describe("search", () => {
  it("counts values, wraps around and restarts at the first hit", () => {
    const ref = createRef<FormattedCaseTextHandle>();
    render(<FormattedCaseText ref={ref} text={PARAGRAPHED} />);
    act(() => ref.current!.openSearch());
    const input = screen.getByPlaceholderText("Metinde ara...");
    fireEvent.change(input, { target: { value: "k" } });
    expect(screen.queryByText("Sonuç yok")).toBeNull();
    expect(document.querySelector(".case-search-count")).toBeNull();
    fireEvent.change(input, { target: { value: "kasten" } });
    expect(document.querySelector(".case-search-count")!.textContent).toBe("1 / 4");
    fireEvent.keyDown(input, { key: "Enter", shiftKey: true });
    expect(document.querySelector(".case-search-count")!.textContent).toBe("4 / 4");
    fireEvent.keyDown(input, { key: "Enter" });
    expect(document.querySelector(".case-search-count")!.textContent).toBe("1 / 4");
    expect(document.querySelector("mark.current")!.getAttribute("data-search-hit")).toBe("0");
    fireEvent.change(input, { target: { value: "davac" } });
    expect(screen.getByText("Sonuç yok")).toBeTruthy();
  });

  it("opens on Ctrl+F with the browser's find suppressed and closes on Escape", () => {
    render(<FormattedCaseText text={PARAGRAPHED} />);
    const ev = new KeyboardEvent("keydown", { key: "f", ctrlKey: true, cancelable: true });
    act(() => void window.dispatchEvent(ev));
    expect(ev.defaultPrevented).toBe(true);
    expect(screen.getByPlaceholderText("Metinde ara...")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByPlaceholderText("Metinde ara...")).toBeNull();
  });
});

describe("highlight", () => {
  it.each([
    ["exact passage", "paragraf kasten", "paragraf kasten", false],
    ["three of five words scattered", "Birinci yok kasten yok yazıldı", "Birinci paragraf kasten yazıldı.", true],
    ["two of five words", "Birinci yok yok yok yazıldı", null, false],
  ])("%s", (_n, highlight, marked, whole) => {
    render(<FormattedCaseText text={PARAGRAPHED} highlight={highlight} />);
    const mark = document.querySelector("[data-hl-mark]");
    expect(mark?.textContent ?? null).toBe(marked);
    if (mark) expect(mark.classList.contains("whole")).toBe(whole);
  });
});

describe("quote copy", () => {
  it("appears 50 ms after mouse-up, copies with the citation and leaves after 800 ms", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.assign(navigator, { clipboard: { writeText } });
    render(<FormattedCaseText text={PARAGRAPHED} collection="ceza" caseMeta={{ daire: "3. Ceza Dairesi", esas_no: "2019/5" }} />);
    const p = screen.getByText(/^Birinci paragraf/);
    selectText(p.firstChild!, 0, 24);
    fireEvent.mouseUp(p);
    act(() => vi.advanceTimersByTime(49));
    expect(screen.queryByText(/Alıntı Kopyala/)).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    await act(async () => fireEvent.click(screen.getByText(/Alıntı Kopyala/)));
    expect(writeText).toHaveBeenCalledWith('Yargıtay, 3. Ceza Dairesi, E. 2019/5 "Birinci paragraf kasten"');
    expect(screen.getByText(/Kopyalandı/)).toBeTruthy();
    act(() => vi.advanceTimersByTime(800));
    expect(screen.queryByText(/Kopyalandı|Alıntı/)).toBeNull();
  });

  it("ignores short selections and vanishes on an outside press watched after 100 ms", () => {
    vi.useFakeTimers();
    render(<FormattedCaseText text={PARAGRAPHED} caseMeta={{ esas_no: "2019/5" }} />);
    const p = screen.getByText(/^Birinci paragraf/);
    selectText(p.firstChild!, 0, 10);
    fireEvent.mouseUp(p);
    act(() => vi.advanceTimersByTime(60));
    expect(screen.queryByText(/Alıntı Kopyala/)).toBeNull();
    selectText(p.firstChild!, 0, 20);
    fireEvent.mouseUp(p);
    act(() => vi.advanceTimersByTime(60));
    fireEvent.mouseDown(document.body);
    expect(screen.getByText(/Alıntı Kopyala/)).toBeTruthy();
    act(() => vi.advanceTimersByTime(100));
    fireEvent.mouseDown(document.body);
    expect(screen.queryByText(/Alıntı Kopyala/)).toBeNull();
  });
});

describe("dictionary", () => {
  it.each([
    ["bgh_straf", "DE→TR"],
    ["hukuk", null],
  ])("double click in a %s decision", (collection, direction) => {
    render(<FormattedCaseText text={"Der Täter handelt. Er hat Vorsatz gezeigt. Ende."} collection={collection} />);
    const p = screen.getByText(/Vorsatz/);
    const at = p.textContent!.indexOf("Vorsatz");
    selectText(p.firstChild!, at, at + 7);
    fireEvent.doubleClick(p);
    expect(screen.queryByText("DE→TR")?.textContent ?? null).toBe(direction);
  });

  it("drops a reply that arrives after the word changed", async () => {
    const pending: Record<string, (v: unknown) => void> = {};
    const lookup = vi.fn((term: string) => new Promise<never>((resolve) => (pending[term] = resolve as never)));
    const props = { sentence: "s", lang: "de" as const, position: { top: 0, left: 0 }, onClose: () => {}, lookup };
    const { rerender } = render(<DictionaryPopup word="Vorsatz" {...props} />);
    rerender(<DictionaryPopup word="Tat" {...props} />);
    await act(async () => pending.Vorsatz({ result: { turkce_karsilik: "kast" } }));
    expect(screen.queryByText("kast")).toBeNull();
    expect(screen.getByText("Kaynaklar toplanıyor...")).toBeTruthy();
    await act(async () => pending.Tat({ result: { turkce_karsilik: "fiil" } }));
    expect(screen.getByText("fiil")).toBeTruthy();
  });
});

it("counts open decision views on the body", () => {
  const a = render(<FormattedCaseText text="Bir." />);
  const b = render(<FormattedCaseText text="İki." />);
  expect(document.body.getAttribute("data-karar-acik")).toBe("2");
  a.unmount();
  expect(document.body.getAttribute("data-karar-acik")).toBe("1");
  b.unmount();
  expect(document.body.hasAttribute("data-karar-acik")).toBe(false);
});
