// The error screen: the mail's cuts at code points, the boundary's log
// line, its reset by the route's path, and the report going to the opener.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

const opened = vi.hoisted(() => [] as string[]);
vi.mock("../../services/opener", () => ({
  openExternalUrl: async (url: string) => {
    opened.push(url);
    throw "opener refused"; // a failure is ignored
  },
}));

const { ErrorBoundary } = await import("./ErrorBoundary");
const { cutCodePoints, errorMailBody, errorMailUrl, ERROR_LINE_MAX, STACK_MAX } = await import("./errorMail");
const { useUpdaterStore } = await import("../updates/store");

afterEach(cleanup);

describe("error mail", () => {
  const emoji = "⚖️🧑‍⚖️";
  it.each([
    ["plain", "a".repeat(700), 600],
    ["emoji straddling the cut", "a".repeat(599) + "😀" + "b".repeat(50), 600],
    ["short", "kısa 😀", 6],
    ["lone surrogate", "x\uD83D y", 4],
  ])("cuts %s text at code points", (_name, text, points) => {
    const cut = cutCodePoints(text, 600);
    expect(Array.from(cut)).toHaveLength(points);
    expect(() => encodeURIComponent(cut)).not.toThrow();
  });

  it("keeps the error line to 600 and the stack to its first six lines and 1,200", () => {
    const error = new TypeError("😀".repeat(700) + emoji);
    error.stack = Array.from({ length: 10 }, (_, i) => `at frame${i} ` + "🧾".repeat(300)).join("\n");
    const lines = errorMailBody(error, "0.1.58").split("\n");
    expect(lines.slice(0, 5)).toEqual(["Ne yapıyordun? (kısaca)", "", "", "— Teknik bilgi —", "Sürüm: 0.1.58"]);
    expect(lines[5].startsWith("Hata: TypeError: 😀")).toBe(true);
    expect(Array.from(lines[5])).toHaveLength(ERROR_LINE_MAX);
    const stack = lines.slice(6).join("\n");
    expect(Array.from(stack)).toHaveLength(STACK_MAX);
    expect(stack).not.toContain("frame6");
    const url = errorMailUrl(error, "");
    expect(url.startsWith("mailto:destek@velorin.ai?subject=Zelt%20hata%20bildirimi%20%C2%B7%20s%C3%BCr%C3%BCm%20%3F&body=")).toBe(true);
    expect(decodeURIComponent(url.split("&body=")[1])).toContain("Sürüm: ?");
  });

  it("an error without a stack leaves the excerpt empty", () => {
    const body = errorMailBody({ name: "Hata", message: "yok" }, "1.0.0");
    expect(body.endsWith("Hata: Hata: yok\n")).toBe(true);
  });
});

function Crashy({ crash }: { crash: boolean }) {
  if (crash) throw new Error("rapor çizilemedi");
  return <p>sohbet</p>;
}

describe("error boundary", () => {
  it("logs the crash, shows the pane fallback, recovers on another path and mails the report", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    useUpdaterStore.setState({ current: "0.1.58" });
    const view = render(
      <ErrorBoundary variant="pane" resetKey="/dashboard/reports/decision-analysis">
        <Crashy crash />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("heading", { name: "Bir sorun oldu" })).toBeTruthy();
    expect(screen.getByTitle("rapor çizilemedi")).toBeTruthy();
    expect(screen.getByText("Sürüm 0.1.58")).toBeTruthy();
    expect(log.mock.calls.some((c) => c[0] === "[zelt] çizim hatası:" && (c[1] as Error).message === "rapor çizilemedi")).toBe(true);

    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Hata bildir" })));
    expect(opened).toHaveLength(1);
    expect(decodeURIComponent(opened[0])).toContain("Hata: Error: rapor çizilemedi");

    // The same path keeps the fallback; another path renders the children.
    view.rerender(
      <ErrorBoundary variant="pane" resetKey="/dashboard/reports/decision-analysis">
        <Crashy crash={false} />
      </ErrorBoundary>,
    );
    expect(screen.queryByText("sohbet")).toBeNull();
    view.rerender(
      <ErrorBoundary variant="pane" resetKey="/dashboard">
        <Crashy crash={false} />
      </ErrorBoundary>,
    );
    expect(screen.getByText("sohbet")).toBeTruthy();
  });
});
