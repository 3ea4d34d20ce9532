import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { CaseDetailPreview } from "./CaseDetailPreview";
import { configureReaders, resetReadersPorts } from "./ports";

// Rendering under a fully loaded machine (parallel browser builds) can be slow.
vi.setConfig({ testTimeout: 20_000 });

afterEach(() => {
  cleanup();
  resetReadersPorts();
  vi.useRealTimers();
});

const props = { daire: "3. Ceza Dairesi", esas_no: "2019/5", karar_no: "2020/1", collection: "ceza", content: "Karar metni burada." };

describe("CaseDetailPreview", () => {
  it("analyses only when asked, shows a failure with a retry, then the result", async () => {
    const analyzeCase = vi.fn().mockRejectedValueOnce(new Error("")).mockResolvedValueOnce({ ozet: "Kısa özet", sonuc: { karar: "BOZMA" } });
    configureReaders({ analyzeCase });
    render(<CaseDetailPreview {...props} />);
    fireEvent.click(screen.getByRole("tab", { name: "AI Analiz" }));
    expect(analyzeCase).not.toHaveBeenCalled();
    await act(async () => fireEvent.click(screen.getByText("İncelemeyi Başlat")));
    expect(analyzeCase).toHaveBeenCalledWith("Karar metni burada.", { collection: "ceza", daire: "3. Ceza Dairesi", esas_no: "2019/5", point_id: undefined });
    expect(screen.getByText("Analiz başarısız")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByText("Tekrar dene")));
    expect(screen.getByText("Kısa özet")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Metin" }));
    fireEvent.click(screen.getByRole("tab", { name: "AI Analiz" }));
    expect(screen.getByText("Kısa özet")).toBeTruthy();
    expect(analyzeCase).toHaveBeenCalledTimes(2);
  });

  it("copies the citation line and shows it for two seconds", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.assign(navigator, { clipboard: { writeText } });
    render(<CaseDetailPreview {...props} tarih="1.2.2020" />);
    await act(async () => fireEvent.click(screen.getByText("Künye")));
    expect(writeText).toHaveBeenCalledWith("Yargıtay, 3. Ceza Dairesi, E. 2019/5, K. 2020/1, T. 1.2.2020");
    expect(screen.getByText("✓ Kopyalandı")).toBeTruthy();
    act(() => vi.advanceTimersByTime(2000));
    expect(screen.getByText("Künye")).toBeTruthy();
  });

  it("without content offers no analysis", () => {
    render(<CaseDetailPreview {...props} content="" />);
    expect(screen.getByText("Karar metni yok.")).toBeTruthy();
    expect((screen.getByRole("tab", { name: "AI Analiz" }) as HTMLButtonElement).disabled).toBe(true);
  });
});
