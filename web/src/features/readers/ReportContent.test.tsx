import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { ReportContent } from "./ReportContent";
import { XSS_CORPUS } from "./xssCorpus";

// Rendering under a fully loaded machine (parallel browser builds) can be slow.
vi.setConfig({ testTimeout: 20_000 });

afterEach(cleanup);

const sources = [{ esas_no: "2018/5" }, { esas_no: "2019/7" }, { esas_no: "2019/1234" }];

// What may appear after sanitising, besides our own components' markup.
const ALLOWED_TAGS = new Set([
  "DIV", "SPAN", "P", "BR", "HR", "H1", "H2", "H3", "H4", "H5", "H6", "BLOCKQUOTE", "PRE", "CODE", "EM", "STRONG",
  "DEL", "UL", "OL", "LI", "INPUT", "TABLE", "THEAD", "TBODY", "TR", "TH", "TD", "SUP", "SECTION", "A", "BUTTON",
]);
const ALLOWED_ATTRS = new Set(["class", "href", "target", "rel", "title", "data-author", "data-page", "align", "type", "disabled", "checked", "role", "tabindex", "style", "start", "lang", "data-last"]);

function violations(root: HTMLElement): string[] {
  const out: string[] = [];
  for (const el of root.querySelectorAll("*")) {
    if (!ALLOWED_TAGS.has(el.tagName)) out.push(`element ${el.tagName}`);
    for (const a of el.attributes) {
      if (!ALLOWED_ATTRS.has(a.name)) out.push(`${el.tagName} ${a.name}`);
    }
    const href = el.getAttribute("href");
    if (href !== null && !/^https?:\/\//i.test(href)) out.push(`href ${href}`);
    const style = el.getAttribute("style");
    if (style !== null && !/^text-align: (left|center|right);$/.test(style) && !(el.closest(".report-table, .decision-tree") && /^[a-z-]+: [^;()]*(?:rgba?\([\d., ]+\)[^;]*)?;?( [a-z-]+: [^;()]*(?:rgba?\([\d., ]+\)[^;]*)?;?)*$/.test(style))) {
      out.push(`style ${style}`);
    }
    for (const c of el.classList) if (/^(fixed|inset-0|z-50)$/.test(c)) out.push(`class ${c}`);
    if (el.tagName === "INPUT" && !(el.getAttribute("type") === "checkbox" && el.hasAttribute("disabled"))) out.push("enabled input");
  }
  return out;
}

describe("a hostile report renders inert", () => {
  it.each(XSS_CORPUS)("%s", (_name, markdown) => {
    const onCitationClick = vi.fn();
    const { container } = render(<ReportContent content={markdown} sources={sources} onCitationClick={onCitationClick} variant="ileri" />);
    expect(violations(container)).toEqual([]);
    expect(container.textContent).not.toMatch(/window\.__pwned|display: none/);
    expect((window as { __pwned?: number }).__pwned).toBeUndefined();
  });

  it("shows a marker's hostile passage as text", () => {
    const { container } = render(<ReportContent content={'【1:"><img src=x onerror=alert(1)>】'} sources={sources} onCitationClick={() => {}} />);
    expect(container.querySelector(".cite-passage")?.textContent).toBe('"><img src=x onerror=alert(1)>');
  });

  it("leaves malformed source numbers inert", () => {
    const { container } = render(<ReportContent content={XSS_CORPUS.find(([n]) => n === "bad data-idx")![1]} sources={sources} onCitationClick={() => {}} />);
    expect(container.querySelector("sup")).toBeNull();
  });
});

describe("report links", () => {
  it("calls the handler with the zero-based source and passage", () => {
    const onCitationClick = vi.fn();
    render(<ReportContent content="Olgu 【2_DE:Leitsatz】 burada." sources={sources} onCitationClick={onCitationClick} />);
    fireEvent.click(screen.getByTitle("Kaynak 2 - tıkla"));
    expect(onCitationClick).toHaveBeenCalledWith(1, "Leitsatz");
  });

  it("keeps a marker's own source number on a line that names one case, and gives the case's to a number that names none", () => {
    const onCitationClick = vi.fn();
    render(<ReportContent content={"Yargıtay E. 2019/1234 sayılı karar 【2】\n\n#### Yargıtay 2019/1234 【9】"} sources={sources} onCitationClick={onCitationClick} />);
    fireEvent.click(screen.getByText("[2]"));
    expect(onCitationClick).toHaveBeenLastCalledWith(1, "");
    fireEvent.click(screen.getByText("[3]"));
    expect(onCitationClick).toHaveBeenLastCalledWith(2, "");
  });

  it.each([
    ["source holds the number", "Yargıtay 3. HD, E. 2019/7, K. 2020/1 kararı", 1],
    ["no source holds it", "Yargıtay 3. HD, E. 2017/7, K. 2020/1 kararı", 0],
  ])("'Oku' only when a %s", (_n, content, buttons) => {
    const onCitationClick = vi.fn();
    render(<ReportContent content={content} sources={sources} onCitationClick={onCitationClick} />);
    expect(screen.queryAllByText("Oku")).toHaveLength(buttons);
    if (buttons) {
      fireEvent.click(screen.getByText("Oku"));
      expect(onCitationClick).toHaveBeenCalledWith(1, "");
    }
  });

  it("academic links open outside with the cited page", () => {
    const articles = [{ authors: ["Ahmet Yılmaz"], title: "Usul", pdf_url: "/f/1.pdf", first_page: 40 }];
    render(<ReportContent content="Görüş (Yılmaz, s. 45)." articles={articles} />);
    const a = screen.getByText("Yılmaz, s. 45").closest("a")!;
    expect(a.getAttribute("href")).toBe("https://dergipark.org.tr/f/1.pdf#page=6");
    expect(a.getAttribute("target")).toBe("_blank");
    expect(a.getAttribute("rel")).toBe("noopener noreferrer");
  });
});

describe("report layout", () => {
  it.each([
    ["**EMSAL DAYANAĞI: KISMEN — olay farklı.**\n\nGövde", "Örtüşme kısmi", "olay farklı. Emsal gösterirken bu farkı belirtin."],
    ["EMSAL DAYANAĞI: DOLAYLI: yalnız ilke;\nGövde", "Doğrudan emsal bulunamadı", "yalnız ilke. Dilekçede doğrudan emsal olarak değil, genel ilke olarak kullanın."],
  ])("precedent notice for %j", (content, heading, text) => {
    const { container } = render(<ReportContent content={content} />);
    expect(screen.getByText(heading)).toBeTruthy();
    expect(container.querySelector(".precedent-notice")!.textContent).toContain(text);
    expect(container.textContent).not.toContain("EMSAL");
  });

  it("removes a direct precedent line without a notice, and keeps it while streaming", () => {
    const content = "EMSAL DAYANAĞI: DOĞRUDAN - aynı olay\nGövde";
    const { container, rerender } = render(<ReportContent content={content} />);
    expect(container.textContent).toBe("Gövde");
    rerender(<ReportContent content={content} isStreaming />);
    expect(container.textContent).toContain("EMSAL DAYANAĞI");
  });

  it("renders an unterminated table in a paragraph as a table", () => {
    const { container } = render(<ReportContent content={'Tablo: {"headers": ["A", "B"], "rows": [["1", "2"], ["3", "4"'} />);
    expect([...container.querySelectorAll('[role="cell"]')].map((c) => c.textContent)).toEqual(["1", "2", "3", "4"]);
    expect(container.querySelector("p")!.textContent).toBe("Tablo: ");
  });

  it("shows a placeholder for diagram code while streaming and the table after", () => {
    const content = '```diagram\n{"headers": ["A"], "rows": [["x"]]}\n```';
    const { container, rerender } = render(<ReportContent content={content} isStreaming />);
    expect(container.textContent).toContain("Tablo oluşturuluyor...");
    rerender(<ReportContent content={content} />);
    expect(container.querySelector('[role="cell"]')!.textContent).toBe("x");
  });

  it("lays out the advanced report with chips that copy their citation", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.assign(navigator, { clipboard: { writeText } });
    const onCitationClick = vi.fn();
    const content = "# İÇTİHAT RAPORU\nGiriş\n## 1. Kısa Cevap\n**Öncü cümle** devamı (Yargıtay 3. Hukuk Dairesi, E. 2019/7, K. 2020/1) 【2】\n### A) Kural\n**Kural:** bir\nsatır";
    const { container } = render(<ReportContent content={content} variant="ileri" sources={sources} onCitationClick={onCitationClick} />);
    expect(container.querySelector("section.ir-bolum.ir-kisa h2")!.textContent).toBe("1Kısa Cevap");
    expect(container.querySelector(".ir-lead")!.textContent).toBe("Öncü cümle");
    expect(container.querySelector(".ir-etiket.ir-etiket-kural")!.textContent).toBe("Kural");
    fireEvent.click(screen.getByText("3. HD 2020/1"));
    await act(async () => fireEvent.click(screen.getByText("Kopyala")));
    expect(writeText).toHaveBeenCalledWith("Yargıtay 3. Hukuk Dairesi, E. 2019/7, K. 2020/1");
    expect(screen.getByText("✓ Kopyalandı")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1500));
    expect(screen.getByText("Kopyala")).toBeTruthy();
    fireEvent.click(screen.getByText("Kararı oku"));
    expect(onCitationClick).toHaveBeenCalledWith(1, "");
    vi.useRealTimers();
  });
});
