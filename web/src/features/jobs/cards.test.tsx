// The proposal and job cards on the in-memory cloud, with the backend on
// 127.0.0.1.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { setCloud } from "../../cloud";
import { createMemoryCloud, type MemoryCloud } from "../../cloud/memory";
import { resetAllStores } from "../../stores/registry";
import { ChatView, installChatEnv, useChatStore } from "../chat";
import { resetChatEnv } from "../chat/chatEnv";
import { startTestServer, waitFor, type TestServer } from "../chat/testServer";
import type { ChatMessageRecord } from "../chat/types";
import { useRouterStore } from "../../services/router";
import { NextStepCard, PREFILL_KEY } from "./NextStepCard";
import { ReportJobCard } from "./ReportJobCard";
import { resetStep } from "./stepMemory";

let mem: MemoryCloud;
let server: TestServer;
const flush = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

beforeEach(async () => {
  mem = createMemoryCloud();
  setCloud(mem);
  mem.auth.addAccount({ email: "avukat@example.com", password: "sifre-123", uid: "u1", emailVerified: true });
  await mem.auth.signIn("avukat@example.com", "sifre-123");
  server = await startTestServer();
  sessionStorage.clear();
  installChatEnv({ NextStepCard, ReportJobCard, resetNextStep: resetStep });
});

afterEach(async () => {
  cleanup();
  vi.useRealTimers();
  resetAllStores();
  resetChatEnv();
  await server.close();
});

describe("ReportJobCard", () => {
  it("shows 'başlatılamadı' only when no document arrived within 20 s", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    const restart = vi.fn();
    const { container, rerender } = render(<ReportJobCard jobId="j-late" onYenidenBaslat={restart} />);
    const card = () => container.querySelector("[data-rapor-durum]")!;
    await act(async () => void vi.advanceTimersByTime(19_000));
    expect(card().getAttribute("data-rapor-durum")).toBe("bekliyor");
    await act(async () => void (await mem.docs.set("jobs/j-late", { status: "processing", progress: { stage: "search" }, createdAt: Date.now() })));
    await act(async () => void vi.advanceTimersByTime(2_000));
    expect(card().getAttribute("data-rapor-durum")).toBe("calisiyor");

    rerender(<ReportJobCard jobId="j-lost" onYenidenBaslat={restart} />);
    await act(async () => void vi.advanceTimersByTime(19_999));
    expect(card().getAttribute("data-rapor-durum")).toBe("bekliyor");
    await act(async () => void vi.advanceTimersByTime(1));
    expect(card().getAttribute("data-rapor-durum")).toBe("baslatilamadi");
    expect(card().textContent).toContain("Rapor başlatılamadı; sunucu işi kaydetmedi. Yeniden deneyebilirsiniz.");
    fireEvent.click(screen.getByRole("button", { name: "Yeniden dene" }));
    expect(restart).toHaveBeenCalledOnce();
  });

  it("eases the bar over a stage's jump and draws the clock's creep at once", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    const { container } = render(<ReportJobCard jobId="j-bar" />);
    const fill = () => container.querySelector('[role="progressbar"] > div')!;
    const width = () => parseFloat((fill() as HTMLElement).style.width);
    const job = { status: "processing", createdAt: Date.now() - 100_000 };
    await act(async () => void (await mem.docs.set("jobs/j-bar", { ...job, progress: { stage: "rerank" } })));
    await act(async () => void vi.advanceTimersByTime(100));
    // From "waiting" to the third of four stages: a jump, eased.
    expect(width()).toBeGreaterThan(50);
    expect(fill().className).toContain("transition-[width]");
    // Each second the clock moves it half a per cent: drawn at once.
    for (let i = 0; i < 3; i++) {
      const before = width();
      await act(async () => void vi.advanceTimersByTime(1000));
      expect(width()).toBeGreaterThan(before);
      expect(fill().className).not.toContain("transition");
    }
    await act(async () => void (await mem.docs.set("jobs/j-bar", { ...job, progress: { stage: "answer" } })));
    await act(async () => void vi.advanceTimersByTime(100));
    expect(width()).toBe(75);
    expect(fill().className).toContain("transition-[width]");
  });

  it("opens the finished report in the preview and binds it to the conversation by its search id", async () => {
    useChatStore.getState().setConversationId("sohbet-1");
    await mem.docs.set("jobs/j1", { status: "completed", mode: "report", output: { sources: [{}] }, searchId: "s-9", kisaOzet: "Kısa özet" });
    server.handle((_req, res) => {
      res.setHeader("content-type", "application/json");
      res.end(JSON.stringify({ data: { searchId: "s-9", baslik: "Kira" } }));
    });
    render(<ReportJobCard jobId="j1" yedekKonu="kira artışı" />);
    await screen.findByText("İçtihat Raporu hazır");
    fireEvent.click(screen.getByRole("button", { name: /Raporu aç/ }));
    expect(useChatStore.getState().previewData).toEqual({
      type: "job",
      title: "İçtihat Raporu",
      jobId: "j1",
      query: "kira artışı",
      url: "/dashboard/search/analysis?jobId=j1",
    });
    fireEvent.click(screen.getByRole("button", { name: "Bu rapor hakkında sor" }));
    await screen.findByText("Sohbete bağlı — sorunuzu yazın");
    const bind = server.seen.find((r) => r.url === "/chat/conversations/sohbet-1/bind-report")!;
    expect(JSON.parse(bind.body)).toEqual({ searchId: "s-9" });
  });
});

describe("NextStepCard", () => {
  const report = { type: "report", query: "kira tespit davası", collection: "" };

  it("starts a report with the chosen level and the conversation's stored message, then follows the job", async () => {
    useChatStore.getState().setConversationId("sohbet-2");
    server.handle((_req, res) => {
      res.setHeader("content-type", "application/json");
      res.end(JSON.stringify({ job_id: "job-7" }));
    });
    render(<NextStepCard step={report} stepKey="m-42" messageId="m-42" />);
    fireEvent.click(screen.getByRole("button", { name: "İçtihat Raporu" }));
    fireEvent.change(screen.getByLabelText("Raporun konusu"), { target: { value: "  ab " } });
    fireEvent.click(screen.getByRole("button", { name: "Başlat" }));
    await screen.findByText("Raporun konusunu yazın.");
    fireEvent.change(screen.getByLabelText("Raporun konusu"), { target: { value: "kira tespit davası" } });
    fireEvent.click(screen.getByRole("button", { name: "Başlat" }));
    await waitFor(() => server.seen.length === 1, "the job request");
    expect(JSON.parse(server.seen[0].body)).toEqual({
      query: "kira tespit davası",
      collection: "hukuk",
      collections: ["hukuk"],
      mode: "report",
      conversation_id: "sohbet-2",
      message_id: "m-42",
    });
    await screen.findByText("İçtihat Raporu hazırlanıyor");
    expect(JSON.parse(sessionStorage.getItem("zelt:step:sohbet-2:m-42")!)).toEqual({ jobId: "job-7", engine: "standart" });
  });

  it("asks for a field before a doctrine report and hands a petition to the writer", async () => {
    const { unmount } = render(<NextStepCard step={{ type: "doktrin", query: "zamanaşımı" }} stepKey="1" />);
    fireEvent.click(screen.getByRole("button", { name: "Doktrin Analizi" }));
    expect((screen.getByRole("option", { name: "Alan seçin" }) as HTMLOptionElement).selected).toBe(true);
    expect((screen.getByRole("button", { name: "Başlat" }) as HTMLButtonElement).disabled).toBe(true);
    unmount();

    render(<NextStepCard step={{ type: "dilekce", summary: "Kiracı tahliye edilsin." }} stepKey="2" />);
    fireEvent.click(screen.getByRole("button", { name: "Dilekçe modülüne aktar" }));
    expect(sessionStorage.getItem(PREFILL_KEY)).toBe("Kiracı tahliye edilsin.");
    expect(useRouterStore.getState()).toMatchObject({ path: "/dashboard/dilekce", search: "?from=chat" });
  });

  it("treats an unreadable memory as empty, and a restart keeps the dismissal", () => {
    sessionStorage.setItem("zelt:step:yeni:3", "{bozuk");
    render(<NextStepCard step={report} stepKey="3" />);
    expect(screen.getByText("Daha derinlemesine, kapsamlı bir analiz ister misiniz?")).toBeTruthy();
    sessionStorage.setItem("zelt:step:yeni:4", JSON.stringify({ dismissed: true, jobId: "j", engine: "ileri" }));
    resetStep(null, "4");
    expect(JSON.parse(sessionStorage.getItem("zelt:step:yeni:4")!)).toEqual({ dismissed: true });
  });

  it("stays dismissed when older messages load above its answer", async () => {
    const current: ChatMessageRecord[] = [
      { id: "m-10", role: "user", content: "Kira artışı?" },
      { id: "m-11", role: "assistant", content: "TÜFE sınırı.", nextStep: report },
    ];
    Element.prototype.scrollTo ??= () => {};
    useChatStore.setState({ conversationId: "sohbet-3", messages: current, hasOlder: true });
    render(<ChatView zelt />);
    fireEvent.click(screen.getByRole("button", { name: "Bu sohbette gösterme" }));
    expect(screen.queryByText("Daha derinlemesine, kapsamlı bir analiz ister misiniz?")).toBeNull();
    const older: ChatMessageRecord[] = [
      { id: "m-8", role: "user", content: "Önceki soru" },
      { id: "m-9", role: "assistant", content: "Önceki cevap" },
    ];
    act(() => useChatStore.setState({ messages: [...older, ...current] }));
    await flush();
    expect(screen.queryByText("Daha derinlemesine, kapsamlı bir analiz ister misiniz?")).toBeNull();
  });
});
