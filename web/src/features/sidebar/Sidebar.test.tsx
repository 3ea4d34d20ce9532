// The sidebar on the in-memory cloud: the live list, deleting with a
// failure, the row menu, hand-offs re-read on their event, the keys and
// the folding flags, and the account menu's host question.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { setCloud } from "../../cloud";
import { createMemoryCloud, type MemoryCloud } from "../../cloud/memory";
import { resetAllStores } from "../../stores/registry";
import { ConfirmDialogHost } from "../../ui/ConfirmDialogHost";
import { useToastStore } from "../../ui/toasts";

const host = vi.hoisted(() => ({ localData: [] as Array<(v: boolean) => void> }));
vi.mock("../../host/commands", () => ({
  invokeCommand: (cmd: string) => {
    if (cmd === "local_data_present") return new Promise((resolve) => host.localData.push(resolve));
    return Promise.reject(new Error(`no host for ${cmd}`));
  },
}));
vi.mock("../auth/AuthProvider", () => ({
  useAuth: () => ({ firebaseUser: { uid: "u1", email: "deniz@example.com" }, user: { id: "u1", email: "deniz@example.com", displayName: "Deniz Aksoy" }, logout: async () => {} }),
}));

const { Sidebar } = await import("./Sidebar");
const local = await import("../localEngines");
const { useChatStore } = await import("../chat/chatStore");

let mem: MemoryCloud;
let requests: Array<{ method: string; url: string }>;
let deleteStatus = 200;
const now = new Date(2026, 2, 10, 12);

beforeEach(async () => {
  resetAllStores();
  localStorage.clear();
  host.localData = [];
  mem = createMemoryCloud();
  mem.auth.addAccount({ email: "deniz@example.com", password: "x", uid: "u1" });
  setCloud(mem);
  await mem.auth.signIn("deniz@example.com", "x");
  localStorage.clear();
  local.resetLocalStoreForTests();
  local.setLocalStoreUser("u1");
  requests = [];
  deleteStatus = 200;
  vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
    requests.push({ method: String(init?.method), url });
    return new Response("{}", { status: deleteStatus });
  });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

async function withConversations(...list: Array<[string, string, number]>) {
  for (const [id, title, hour] of list) await mem.docs.set(`users/u1/conversations/${id}`, { title, updatedAt: new Date(2026, 2, 10, hour).toISOString() });
}
const renderSidebar = () =>
  render(
    <>
      <Sidebar now={now} />
      <ConfirmDialogHost />
    </>,
  );
const rowButton = (title: string) => screen.getByRole("button", { name: title });

describe("sidebar list", () => {
  it("shows the empty text, then the live rows under Bugün; a search without match says so", async () => {
    renderSidebar();
    await screen.findByText("Henüz sohbet yok.");
    await act(() => withConversations(["c1", "Kira artışı", 9], ["c2", "Tahliye", 11]));
    const today = await screen.findByRole("region", { name: "Bugün" });
    expect(within(today).getAllByRole("listitem").map((li) => li.dataset.conversationId)).toEqual(["c2", "c1"]);
    fireEvent.change(screen.getByRole("searchbox", { name: "Sohbetlerde ara" }), { target: { value: "miras" } });
    expect(screen.getByText("Eşleşen sohbet yok.")).toBeTruthy();
    expect(screen.getByText("Sonuçlar (0)")).toBeTruthy();
  });

  it("a failed delete hides the row meanwhile, then shows it again with Silinemedi", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await withConversations(["c1", "Kira artışı", 9]);
    renderSidebar();
    await screen.findByRole("button", { name: "Kira artışı" });
    deleteStatus = 500;
    fireEvent.contextMenu(rowButton("Kira artışı").closest("li")!, { clientX: 5000, clientY: 5000 });
    const menu = screen.getByRole("menu", { name: "Sohbet seçenekleri" });
    expect(within(menu).queryByRole("menuitem", { name: "Yerel kaydı aç" })).toBeNull();
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Sil" }));
    const dialog = await screen.findByRole("alertdialog", { name: "Sohbet silinsin mi?" });
    expect(dialog.textContent).toContain("“Kira artışı” velorin hesabından silinecek. Bu işlem geri alınamaz.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Sil" }));
    await waitFor(() => expect(useToastStore.getState().toasts[0]).toMatchObject({ type: "error", title: "Silinemedi" }));
    expect(requests).toEqual([{ method: "DELETE", url: expect.stringMatching(/\/chat\/conversations\/c1$/) }]);
    expect(rowButton("Kira artışı")).toBeTruthy();
  });

  it("a deleted open conversation makes way for a new one", async () => {
    await withConversations(["c1", "Kira artışı", 9]);
    useChatStore.setState({ conversationId: "c1" });
    renderSidebar();
    fireEvent.click(await screen.findByRole("button", { name: "Sohbet seçenekleri" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Sil" }));
    fireEvent.click(within(await screen.findByRole("alertdialog")).getByRole("button", { name: "Sil" }));
    await waitFor(() => expect(useChatStore.getState().conversationId).toBe(null));
  });

  it("the row menu closes on Escape and on a window blur", async () => {
    await withConversations(["c1", "Kira artışı", 9]);
    renderSidebar();
    fireEvent.click(await screen.findByRole("button", { name: "Sohbet seçenekleri" }));
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Sohbet seçenekleri" }));
    act(() => void window.dispatchEvent(new Event("blur")));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("local rows merge, a continued row says so, and hand-offs are re-read on their event", async () => {
    await withConversations(["c1", "Servis sohbeti", 9], ["c2", "Devralınan", 8]);
    local.upsertLocalConversation({ id: "local-a", title: "Yerel", updatedAt: new Date(2026, 2, 10, 10).toISOString(), sessionId: "s", started: true, model: "codex" });
    renderSidebar();
    await screen.findByRole("button", { name: "Devralınan" });
    expect(screen.getByTitle("Kendi aboneliğinle")).toBeTruthy();
    act(() => {
      local.recordHandoff("c2", "local-a");
      local.recordHandoff("local-a", "c1");
    });
    expect(screen.queryByRole("button", { name: "Devralınan" })).toBeNull();
    expect(screen.getByTitle("Yerel · velorin'da devam etti")).toBeTruthy();
    fireEvent.click(screen.getAllByRole("button", { name: "Sohbet seçenekleri" })[0]);
    expect(screen.getByRole("menuitem", { name: "Yerel kaydı aç" })).toBeTruthy();
  });
});

describe("folding and keys", () => {
  it("Control + backslash folds to the rail and remembers it; Control + K expands and focuses the search", async () => {
    const view = renderSidebar();
    fireEvent.keyDown(window, { key: "\\", ctrlKey: true });
    expect(screen.getByRole("button", { name: "Kenar çubuğunu aç" })).toBeTruthy();
    expect(localStorage.getItem("zelt:collapsed:sidebar")).toBe("1");
    view.unmount();
    renderSidebar();
    expect(screen.getByRole("button", { name: "Kenar çubuğunu aç" })).toBeTruthy();
    fireEvent.keyDown(window, { key: "k", ctrlKey: true });
    const search = screen.getByRole("searchbox", { name: "Sohbetlerde ara" });
    await waitFor(() => expect(document.activeElement).toBe(search));
    expect(localStorage.getItem("zelt:collapsed:sidebar")).toBe("0");
  });

  it("a folded conversation section hides the rows but not search results", async () => {
    await withConversations(["c1", "Kira artışı", 9]);
    renderSidebar();
    await screen.findByRole("button", { name: "Kira artışı" });
    fireEvent.click(screen.getByRole("button", { name: "Sohbetler", expanded: true }));
    expect(screen.queryByRole("button", { name: "Kira artışı" })).toBeNull();
    expect(localStorage.getItem("zelt:collapsed:chats")).toBe("1");
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "kira" } });
    expect(screen.getByRole("button", { name: "Kira artışı" })).toBeTruthy();
  });
});

describe("account menu", () => {
  it("asks for local data on every opening, drops a late answer, and hides staff and local items otherwise", async () => {
    renderSidebar();
    const trigger = screen.getByRole("button", { name: /Deniz Aksoy/ });
    fireEvent.click(trigger);
    expect(host.localData).toHaveLength(1);
    expect(screen.queryByRole("menuitem", { name: "Yapay zekâna bağla" })).toBeNull();
    expect(screen.queryByRole("menuitem", { name: "Yerel sohbet verilerini sil" })).toBeNull();
    fireEvent.click(trigger); // closed before the answer
    await act(async () => host.localData[0](true));
    fireEvent.click(trigger);
    expect(host.localData).toHaveLength(2);
    expect(screen.queryByRole("menuitem", { name: "Yerel sohbet verilerini sil" })).toBeNull();
    await act(async () => host.localData[1](true));
    expect(screen.getByRole("menuitem", { name: "Yerel sohbet verilerini sil" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Koyu" }));
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(localStorage.getItem("zelt:theme")).toBe("dark");
  });
});
