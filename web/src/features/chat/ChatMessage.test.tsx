import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

// The markdown renderer, counted: which texts it was asked to parse.
const parsed = vi.hoisted(() => [] as string[]);
vi.mock("react-markdown", async (importOriginal) => {
  const real = await importOriginal<typeof import("react-markdown")>();
  const Counted: typeof real.default = (props) => {
    parsed.push(String(props.children));
    return real.default(props);
  };
  return { ...real, default: Counted };
});

import { resetAllStores } from "../../stores/registry";
import { installChatEnv, resetChatEnv } from "./chatEnv";
import { useChatStore } from "./chatStore";
import { ChatMessage } from "./ChatMessage";
import { ToolCallItem } from "./ToolCallRow";
import type { ChatMessageRecord, ToolCallRecord } from "./types";

afterEach(() => {
  cleanup();
  resetAllStores();
  resetChatEnv();
});

const decisionCall: ToolCallRecord = {
  name: "read_case",
  args: {},
  result_summary: "",
  preview: { type: "case_detail", point_id: 11, collection: "hukuk", esas_no: "2019/1234" },
};

function answer(content: string, extra: Partial<ChatMessageRecord> = {}): ChatMessageRecord {
  return { id: "m1", role: "assistant", content, ...extra };
}

describe("ChatMessage markdown", () => {
  it("renders no raw HTML from the answer", () => {
    const { container } = render(
      <ChatMessage message={answer('Metin <img src="x" onerror="alert(1)"> <script>alert(2)</script> **kalın**')} />,
    );
    expect(container.querySelector("img, script")).toBeNull();
    expect(container.querySelector("strong")?.textContent).toBe("kalın");
  });

  it("links a known decision number into the preview pane", async () => {
    const onOpenCase = vi.fn(async () => true);
    render(<ChatMessage message={answer("Bkz. 2019/1234 E.", { toolCalls: [decisionCall] })} onOpenCase={onOpenCase} zelt />);
    const link = screen.getByTitle("Kararı sağ panelde aç");
    expect(link.textContent).toBe("2019/1234");
    fireEvent.mouseEnter(link);
    expect(useChatStore.getState().hotSource).toBe("hukuk:11");
    fireEvent.click(link);
    expect(onOpenCase).toHaveBeenCalledWith(11, "hukuk");
  });

  it("shows decision numbers as plain text without a case opener", () => {
    render(<ChatMessage message={answer("Bkz. 2019/1234 E.", { toolCalls: [decisionCall] })} />);
    expect(screen.queryByTitle("Kararı sağ panelde aç")).toBeNull();
  });

  it.each([
    ["[tıkla](javascript:alert(1))", "tıkla"],
    ["[iç](/settings)", "iç"],
    ["[posta](mailto:a@b.c)", "posta"],
  ])("does not make %s a link", (markdown, text) => {
    const { container } = render(<ChatMessage message={answer(markdown)} />);
    expect(container.querySelector("a")).toBeNull();
    expect(container.textContent).toContain(text);
  });

  it("opens outside addresses through the link opener, portal decisions in the pane first", async () => {
    const openExternal = vi.fn();
    installChatEnv({ openExternal, caseLawPortalHost: "portal.example" });
    const onOpenCase = vi.fn(async () => false);
    render(
      <ChatMessage
        message={answer("[site](https://site.example/a) ve [karar](https://portal.example/ictihat/987) ve [Kira Hukuku Kitabı](https://site.example/k.pdf)")}
        onOpenCase={onOpenCase}
      />,
    );
    fireEvent.click(screen.getByText("site"));
    expect(openExternal).toHaveBeenCalledWith("https://site.example/a", undefined);
    // A link text longer than 12 characters goes along as the title.
    fireEvent.click(screen.getByText("Kira Hukuku Kitabı"));
    expect(openExternal).toHaveBeenCalledWith("https://site.example/k.pdf", "Kira Hukuku Kitabı");
    fireEvent.click(screen.getByText("karar"));
    await vi.waitFor(() => expect(openExternal).toHaveBeenCalledWith("https://portal.example/ictihat/987", undefined));
    expect(onOpenCase).toHaveBeenCalledWith(987);
  });

  it("shows a doctrine citation group inline with only safe addresses as links", () => {
    const list = [
      { t: "Yılmaz, s. 3", u: null },
      { t: "Kaya, s. 45", u: "https://dergi.example/k" },
      { t: "Kötü", u: "javascript:alert(1)" },
    ];
    const { container } = render(
      <ChatMessage message={answer(`Görüş [grup](#dcite:${encodeURIComponent(JSON.stringify(list))}).`)} />,
    );
    expect(container.querySelector(".academic-cite")?.textContent).toBe("(Yılmaz, s. 3; Kaya, s. 45; Kötü)");
    expect([...container.querySelectorAll(".academic-cite-link")].map((a) => a.getAttribute("href"))).toEqual([
      "https://dergi.example/k",
    ]);
  });

  it("wraps tables in a scrolling frame", () => {
    const { container } = render(<ChatMessage message={answer("| a | b |\n|---|---|\n| 1 | 2 |")} />);
    expect(container.querySelector(".zelt-table-frame > table")).not.toBeNull();
  });
});

describe("ChatMessage streaming", () => {
  it.each([true, false])("parses only the growing block again as the answer grows (desktop %s)", (zelt) => {
    const streaming = (content: string): ChatMessageRecord => ({ id: "streaming", role: "assistant", content });
    const onOpenCase = vi.fn(async () => true);
    const { rerender, container } = render(<ChatMessage message={streaming("İlk paragraf.\n\nİkinci")} zelt={zelt} onOpenCase={onOpenCase} />);
    parsed.length = 0;
    rerender(<ChatMessage message={streaming("İlk paragraf.\n\nİkinci paragraf")} zelt={zelt} onOpenCase={onOpenCase} />);
    expect(parsed).toEqual(["İkinci paragraf"]);
    expect(container.querySelectorAll("p")[0].textContent).toBe("İlk paragraf.");
  });
});

describe("ChatMessage parts", () => {
  it("shows a stored user text cleaned, as plain text", () => {
    const content = "[Bağlı dosya — d]\nBaşlık / talep: Kira\n[Dosyanın sonu]\nKullanıcının sorusu: **Süre?**";
    const { container } = render(<ChatMessage message={{ id: "u1", role: "user", content }} />);
    expect(container.querySelector(".zelt-user-bubble")?.textContent).toBe("📎 Kira\n\n**Süre?**");
  });

  it("hides hidden calls and the research call of its own report card, and offers retry", () => {
    const onRetry = vi.fn();
    const calls: ToolCallRecord[] = [
      { name: "case_lookup", args: { query: "kira" }, result_summary: "3 karar" },
      { name: "save_memory", args: {}, result_summary: "", hidden: true },
      { name: "create_research_job", args: {}, result_summary: "", preview: { type: "research_job", jobId: "j1" } },
    ];
    render(
      <ChatMessage
        message={answer("Hata", { toolCalls: calls, reportCard: { jobId: "j1" }, retryText: "soru" })}
        onRetry={onRetry}
      />,
    );
    expect(screen.getByText("Karar arandı")).toBeTruthy();
    expect(screen.queryByText("Hafızaya kaydedildi")).toBeNull();
    expect(screen.queryByText("Araştırma başlatıldı")).toBeNull();
    fireEvent.click(screen.getByText("Tekrar dene"));
    expect(onRetry).toHaveBeenCalledOnce();
  });

  it("passes client-made ids to the next-step card as absent", () => {
    const NextStepCard = vi.fn((_props: unknown) => null);
    installChatEnv({ NextStepCard });
    render(<ChatMessage message={answer("a", { id: "msg_123", nextStep: { type: "rapor" } })} showNextStep nextStepKey="4" />);
    expect(NextStepCard.mock.calls[0][0]).toEqual({ step: { type: "rapor" }, stepKey: "4", messageId: undefined });
  });
});

describe("ToolConfirmCard", () => {
  it("takes one answer, then shows only the outcome", () => {
    const onConfirm = vi.fn();
    render(
      <ToolCallItem
        name="create_research_job"
        args={{ query: "kira artışı" }}
        status="done"
        preview={{ type: "research_confirmation", modeLabel: "İçtihat raporu" }}
        onConfirm={onConfirm}
      />,
    );
    expect(screen.getByText("İçtihat raporu başlatılsın mı?")).toBeTruthy();
    expect(screen.getByText("“kira artışı”")).toBeTruthy();
    fireEvent.click(screen.getByText("Vazgeç"));
    expect(onConfirm).toHaveBeenCalledWith("vazgeç");
    expect(screen.queryByText("Başlat")).toBeNull();
    expect(screen.getByText("Vazgeçildi")).toBeTruthy();
  });

  it("shows a running research call as a plain row", () => {
    render(<ToolCallItem name="create_research_job" args={{}} status="running" />);
    expect(screen.getByText("Araştırma başlatılıyor")).toBeTruthy();
  });
});
