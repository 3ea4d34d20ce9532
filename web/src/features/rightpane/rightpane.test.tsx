// The preview pane, the sources panel and the column that holds them, on the
// in-memory cloud with the backend on 127.0.0.1.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import * as links from "../../boot/links";
import { setCloud } from "../../cloud";
import { createMemoryCloud, type MemoryCloud } from "../../cloud/memory";
import { resetAllStores } from "../../stores/registry";
import { useChatStore, type ChatMessageRecord, type PreviewRecord, type SourceRecord } from "../chat";
import { startTestServer, waitFor, type TestServer } from "../chat/testServer";
import { useDocTabsStore } from "../docs";
import { useRouterStore } from "../../services/router";
import { PreviewPane } from "./PreviewPane";
import { RightPane } from "./RightPane";
import { SourceCard } from "./SourceCard";
import { SourcesPanel } from "./SourcesPanel";

let mem: MemoryCloud;
let server: TestServer;
const flush = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
const chat = () => useChatStore.getState();

beforeEach(async () => {
  Element.prototype.scrollTo ??= () => {};
  mem = createMemoryCloud();
  setCloud(mem);
  mem.auth.addAccount({ email: "avukat@example.com", password: "sifre-123", uid: "u1", emailVerified: true });
  await mem.auth.signIn("avukat@example.com", "sifre-123");
  server = await startTestServer();
});

afterEach(async () => {
  cleanup();
  resetAllStores();
  useDocTabsStore.getState().reset();
  await server.close();
});

const json = (body: unknown, status = 200) => (_req: unknown, res: import("node:http").ServerResponse) => {
  res.writeHead(status, { "content-type": "application/json" });
  res.end(JSON.stringify(body));
};

describe("PreviewPane", () => {
  it("replaces a job record with its report once the job completes", async () => {
    act(() => chat().openPreview({ type: "job", title: "İçtihat Raporu", jobId: "j1", query: "kira", url: "/dashboard/search/analysis?jobId=j1" }));
    render(<PreviewPane />);
    expect(screen.getByText("Araştırma devam ediyor...")).toBeTruthy();
    await act(async () => void (await mem.docs.set("jobs/j1", { status: "processing" })));
    await flush();
    expect(chat().previewData?.type).toBe("job");
    await act(async () => void (await mem.docs.set("jobs/j1", { status: "completed", output: { answer: "## Sonuç", sources: [] } })));
    await flush();
    expect(chat().previewData).toMatchObject({ type: "report", title: "kira", content: "## Sonuç" });
  });

  it("links a finished literature report's citations to its works at the cited page, past odd entries", async () => {
    act(() => chat().openPreview({ type: "job", title: "Doktrin Raporu", jobId: "j2", query: "kira" }));
    render(<PreviewPane />);
    const articles = [
      null,
      { authors: 7, title: { x: 1 }, pdf_url: 3 },
      { authors: ["Ahmet Yılmaz", 5], title: "Kira Bedeli", pdf_url: "http://dergi.test/kira.pdf", first_page: 40, last_page: "50" },
    ];
    const output = { answer: "Uyarlama mümkündür (Yılmaz, s. 45).", articles };
    await act(async () => void (await mem.docs.set("jobs/j2", { status: "completed", output })));
    const link = await screen.findByRole("link", { name: "Yılmaz, s. 45" }, { timeout: 10_000 });
    expect(link.getAttribute("href")).toBe("http://dergi.test/kira.pdf#page=6");
    expect(link.className).toBe("academic-cite academic-cite-link");
    expect(link.getAttribute("title")).toBe("Kira Bedeli");
  });

  it("opens a decision of a list with its full text, then goes back; a failed read pushes the summary", async () => {
    server.handle(json({ text: "Tam karar metni", paragrafli: false }));
    const list: PreviewRecord = {
      type: "cases",
      title: "2 karar bulundu",
      cases: [
        { point_id: 17, collection: "hukuk", daire: "3. HD", esas_no: "2020/1", karar_no: "2021/2", summary: "Özet 1" },
        { point_id: 18, daire: "4. HD", esas_no: "2020/9", summary: "Koleksiyonu yok" },
      ],
    };
    act(() => chat().openPreview(list));
    render(<PreviewPane />);
    expect(screen.getByText("2020/1 / 2021/2")).toBeTruthy();
    fireEvent.click(screen.getByText("Koleksiyonu yok"));
    expect(server.seen).toHaveLength(0);
    fireEvent.click(screen.getByText("Özet 1"));
    await waitFor(() => chat().previewData?.type === "case_detail", "the decision");
    expect(server.seen[0].url).toBe("/source/hukuk/17");
    expect(server.seen[0].headers.authorization).toBe("Bearer memory-token-u1");
    expect(chat().previewData).toMatchObject({ content: "Tam karar metni", point_id: 17, collection: "hukuk", title: "3. HD · E. 2020/1, K. 2021/2" });
    fireEvent.click(await screen.findByRole("button", { name: "Geri" }));
    expect(chat().previewData).toBe(list);

    server.handle(json({ detail: "yok" }, 500));
    fireEvent.click(screen.getByText("Özet 1"));
    await waitFor(() => chat().previewData?.type === "case_detail", "the stand-in");
    expect(chat().previewData?.content).toBe("Özet 1");
  });

  it("shows odd record values as text and opens only web addresses and in-app routes", async () => {
    const openLink = vi.spyOn(links, "openLink").mockResolvedValue();
    act(() =>
      chat().openPreview({
        type: "mevzuat_search",
        title: "Mevzuat",
        mevzuat_results: [{ kisaltma: "TBK", madde_no: 344, baslik: { x: 1 }, snippet: "Kira\nbedeli" }],
      }),
    );
    const { container } = render(<PreviewPane />);
    expect(container.textContent).toContain("TBK 344. madde");
    expect(container.textContent).not.toContain("[object Object]");

    act(() =>
      chat().openPreview({
        type: "doktrin",
        title: "Doktrin",
        items: [
          { eser_id: "e1", kunye: "Yazar, Eser", url: "https://dergipark.org.tr/a.pdf", sayfa: 12 },
          { eser_id: "e2", kunye: "Kötü", url: "vscode://file/etc/passwd" },
        ],
      }),
    );
    const open = screen.getAllByRole("button", { name: "Kaynağı aç ↗" });
    expect(open).toHaveLength(1);
    fireEvent.click(open[0]);
    expect(openLink).toHaveBeenCalledWith("https://dergipark.org.tr/a.pdf", "Yazar, Eser");

    act(() => chat().openPreview({ type: "report", title: "R", trimmed: true, url: "/dashboard/search/analysis?jobId=j" }));
    expect(container.querySelector("a")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Tamamını aç" }));
    expect(useRouterStore.getState()).toMatchObject({ path: "/dashboard/search/analysis", search: "?jobId=j" });
  });
});

const decision = { name: "read_case", args: {}, result_summary: "", preview: { type: "case_detail", point_id: 11, collection: "hukuk", daire: "3. Hukuk Dairesi", esas_no: "2019/1234", content: "x" } };
const other = { name: "read_case", args: {}, result_summary: "", preview: { type: "case_detail", point_id: 12, collection: "hukuk", daire: "4. Hukuk Dairesi", esas_no: "2018/5", content: "y" } };
const answer = (content: string): ChatMessageRecord => ({ id: "a1", role: "assistant", content, toolCalls: [decision, other] });

describe("SourcesPanel", () => {
  it("groups cited and uncited sources, and opens a decision with 'Açılıyor…' until it settles", async () => {
    let settle: (ok: boolean) => void = () => {};
    const openCaseById = vi.fn(() => new Promise<boolean>((r) => (settle = r)));
    useChatStore.setState({ messages: [{ id: "u1", role: "user", content: "?" }, answer("Bkz. 2019/1234 E.")], openCaseById });
    render(<SourcesPanel onCollapse={() => {}} />);
    expect(screen.getByText("Cevapta dayanılan")).toBeTruthy();
    const toggle = screen.getByRole("button", { name: /Cevapta anılmayan/ });
    expect(toggle.getAttribute("aria-expanded")).toBe("false");
    expect(screen.queryByText("Yargıtay 4. Hukuk Dairesi")).toBeNull();
    fireEvent.click(toggle);
    expect(screen.getByText("Yargıtay 4. Hukuk Dairesi")).toBeTruthy();

    const card = screen.getByText("Yargıtay 3. Hukuk Dairesi").closest("article")!;
    fireEvent.mouseEnter(card);
    expect(chat().hotSource).toBe("hukuk:11");
    fireEvent.mouseLeave(card);
    expect(chat().hotSource).toBeNull();

    const [action] = screen.getAllByRole("button", { name: "Kararı aç" });
    fireEvent.click(action);
    expect(await screen.findByText("Açılıyor…")).toBeTruthy();
    expect(openCaseById).toHaveBeenCalledWith(11, "hukuk");
    await act(async () => settle(false));
    expect(screen.queryByText("Açılıyor…")).toBeNull();
  });

  it("shows every source without groups when none is cited, and the streamed tool calls while answering", () => {
    useChatStore.setState({ messages: [answer("Genel bir cevap.")] });
    const { unmount } = render(<SourcesPanel onCollapse={() => {}} />);
    expect(screen.queryByText("Cevapta dayanılan")).toBeNull();
    expect(screen.getAllByRole("button", { name: "Kararı aç" })).toHaveLength(2);
    unmount();

    useChatStore.setState({ isStreaming: true, streamingText: "", activeTools: [{ name: "read_case", args: {}, status: "running" }] });
    render(<SourcesPanel onCollapse={() => {}} />);
    expect(screen.getByText("Cevap hazırlanıyor…")).toBeTruthy();
    act(() => useChatStore.setState({ activeTools: [{ name: "read_case", args: {}, status: "done", preview: decision.preview }] }));
    expect(screen.getByText("Yargıtay 3. Hukuk Dairesi")).toBeTruthy();
  });
});

describe("SourceCard", () => {
  it("opens a statute article in the preview and a work at its first read page", () => {
    const openLink = vi.spyOn(links, "openLink").mockResolvedValue();
    const law: SourceRecord = { key: "law:TBK:344", kind: "law", status: "kanun", kisaltma: "TBK", madde_no: "344", content: "Kira bedelinin belirlenmesi\nTaraflarca yenilenen kira dönemlerinde..." };
    const work: SourceRecord = { key: "doktrin:e1", kind: "doktrin", status: "doktrin", kunye: "Ayşe Kaya, Kira Hukuku, Yetkin, 2020", url: "https://dergipark.org.tr/a.pdf", sayfalar: [12, 3, 7] };
    render(
      <>
        <SourceCard source={law} />
        <SourceCard source={work} />
      </>,
    );
    expect(screen.getByText("TBK m. 344 · Kira bedelinin belirlenmesi")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Maddeyi aç" }));
    expect(chat().previewData).toEqual({ type: "mevzuat_madde", title: "TBK 344. madde", content: law.content, kisaltma: "TBK", madde_no: "344" });
    expect(screen.getAllByTitle(/sayfayı aç$/).map((b) => b.textContent)).toEqual(["3", "7", "12"]);
    fireEvent.click(screen.getByRole("button", { name: /Makaleyi aç/ }));
    expect(openLink).toHaveBeenCalledWith("https://dergipark.org.tr/a.pdf", "Kira Hukuku", 3);
  });
});

describe("RightPane", () => {
  it("is hidden while the chat is empty, shows documents over the preview, and forgets a collapse in a new conversation", async () => {
    const { container } = render(<RightPane displayName="Deniz" />);
    const column = () => container.querySelector<HTMLElement>("[data-testid=right-column]");
    expect(column()).toBeNull();
    expect(container.querySelector(".zelt-idle")).not.toBeNull();

    act(() => useChatStore.setState({ conversationId: "c1", messages: [answer("Bkz. 2019/1234 E.")] }));
    await flush();
    expect(column()?.dataset.mode).toBe("sources");
    fireEvent.click(screen.getByRole("button", { name: "Kaynakları daralt" }));
    expect(column()?.dataset.mode).toBe("strip");
    expect(screen.getByTitle("Kaynakları aç").textContent).toContain("2");

    act(() => chat().openPreview({ type: "generic", title: "Not", content: "metin" }));
    expect(column()?.dataset.mode).toBe("preview");
    act(() => useDocTabsStore.getState().open("https://example.org/a.pdf", "Belge"));
    expect(column()?.dataset.mode).toBe("doc");
    act(() => useDocTabsStore.getState().hide());
    expect(column()?.dataset.mode).toBe("preview");
    act(() => chat().closePreview());
    expect(column()?.dataset.mode).toBe("strip");

    act(() => useChatStore.setState({ conversationId: "c2", messages: [{ ...answer("Bkz. 2019/1234 E."), id: "a2" }] }));
    await flush();
    expect(column()?.dataset.mode).toBe("sources");
  });
});
