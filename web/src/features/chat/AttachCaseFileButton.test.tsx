import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

vi.mock("./chatApi", () => ({
  bagliDosyaKaldir: vi.fn(async () => {}),
  raporBaglantisiniKaldir: vi.fn(async () => {}),
  raporuBagla: vi.fn(),
}));

import { resetAllStores } from "../../stores/registry";
import { AttachCaseFileButton } from "./AttachCaseFileButton";
import { installChatCloud } from "./chatCloud";
import { useChatStore } from "./chatStore";
import { useAttachedFileStore } from "./contextStores";

afterEach(() => {
  cleanup();
  resetAllStores();
  installChatCloud(null);
});

function cloudWith(list: () => Promise<Array<Record<string, unknown>>>) {
  const listDocumentAnalyses = vi.fn(list);
  installChatCloud({ currentUid: () => "u1", readConversation: async () => null, listDocumentAnalyses });
  return listDocumentAnalyses;
}

describe("AttachCaseFileButton", () => {
  it("loads the newest analyses once, attaches the chosen one, and shows it as a removable chip", async () => {
    const list = cloudWith(async () => [
      { id: "d1", title: "Kira davası", createdAt: "2026-03-05T10:00:00Z" },
      { id: "d2", userIntent: "İşe iade" },
      { id: "d3" },
    ]);
    useChatStore.getState().setConversationId("c1");
    render(<AttachCaseFileButton />);
    const button = screen.getByRole("button", { name: /Dava dosyası ekle/ });
    fireEvent.click(button);
    expect(button.getAttribute("aria-expanded")).toBe("true");
    expect(await screen.findByText("Kira davası")).toBeTruthy();
    expect(screen.getByText("5 Mar 2026")).toBeTruthy();
    expect(screen.getByText("İşe iade")).toBeTruthy();
    expect(screen.getByText("Adsız dosya")).toBeTruthy();

    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(button);
    fireEvent.click(await screen.findByText("İşe iade"));
    expect(list).toHaveBeenCalledOnce();
    expect(useAttachedFileStore.getState().bagli).toEqual({ convId: "c1", id: "d2", baslik: "İşe iade" });

    const remove = screen.getByTitle("Dosyayı sohbetten kaldır") as HTMLButtonElement;
    act(() => useChatStore.getState().startStreaming());
    expect(remove.disabled).toBe(true);
    act(() => useChatStore.getState().stopStreaming());
    fireEvent.click(remove);
    expect(useAttachedFileStore.getState().bagli).toBeNull();
  });

  it("shows the empty text when the list cannot be read, and closes on a press outside", async () => {
    cloudWith(async () => {
      throw new Error("izin yok");
    });
    render(<AttachCaseFileButton />);
    fireEvent.click(screen.getByRole("button", { name: /Dava dosyası ekle/ }));
    expect(await screen.findByText("Henüz dosya araştırmanız yok.")).toBeTruthy();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByText("Henüz dosya araştırmanız yok.")).toBeNull();
  });
});
