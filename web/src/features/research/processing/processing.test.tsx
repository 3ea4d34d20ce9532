// The progress view's layout rules and the waiting game's rules.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { flap, gapFor, H, newGame, readBest, speedFor, SPRITE, step, storeBest } from "./game";
import { ProcessingView, type ProcessingViewProps } from "./ProcessingView";
import { clockText, timedSteps } from "./timedSteps";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  localStorage.clear();
});

const steps = [
  { id: "a", title: "Sorgu analiz ediliyor", status: "done" as const },
  { id: "b", title: "Kararlar aranıyor", status: "active" as const, message: "12 karar" },
];

describe("ProcessingView", () => {
  it.each([
    ["running with steps", { steps }, { game: true, cancel: true, spinner: false }],
    ["running without steps", { steps: [] }, { game: true, cancel: true, spinner: true }],
    ["game hidden", { steps, oyunGizle: true }, { game: false, cancel: true, spinner: false }],
    ["complete", { steps, isComplete: true }, { game: false, cancel: false, spinner: false }],
  ] as Array<[string, Partial<ProcessingViewProps>, { game: boolean; cancel: boolean; spinner: boolean }]>)("%s", (_name, props, shown) => {
    const { container } = render(<ProcessingView title="Karar Araştırması" onCancel={() => {}} {...props} />);
    expect(!!container.querySelector("[data-game-card]")).toBe(shown.game);
    expect(!!screen.queryByText("İptal")).toBe(shown.cancel);
    expect(!!container.querySelector("[data-spinner]")).toBe(shown.spinner);
    expect(!!screen.queryByText(/Bu işlem yaklaşık 60-90 saniye sürebilir/)).toBe(shown.spinner);
    if (props.isComplete) expect(screen.getByText("1 adımda tamamlandı")).toBeTruthy();
  });

  it("counts the clock in whole seconds, a custom element replaces the steps, and the game opens beside a compact card", async () => {
    vi.useFakeTimers();
    const cancel = vi.fn();
    const { container } = render(<ProcessingView title="T" description="Açıklama" custom={<div data-custom />} steps={steps} onCancel={cancel} />);
    expect(container.querySelector("[data-working-steps]")).toBeNull();
    expect(container.querySelector("[data-custom]")).toBeTruthy();
    await act(async () => void vi.advanceTimersByTime(61_000));
    expect(container.querySelector("[data-clock]")!.textContent).toBe("01:01");
    fireEvent.click(container.querySelector("[data-game-card]")!);
    expect(container.querySelector("[data-compact-card]")!.textContent).toContain("Biliyor muydunuz?");
    fireEvent.click(screen.getByText("İptal"));
    expect(cancel).toHaveBeenCalledOnce();
  });
});

describe("timed steps and the clock", () => {
  const defs = [{ id: "a", title: "A" }, { id: "b", title: "B" }, { id: "c", title: "C" }];
  it.each([
    [0, false, "active pending pending"],
    [1_600, false, "done active pending"],
    [60_000, false, "done done active"],
    [0, true, "done done done"],
  ])("after %i ms (complete %s): %s", (ms, complete, states) => {
    expect(timedSteps(defs, 1_000, 1_000 + ms, 1_500, complete).map((s) => s.status).join(" ")).toBe(states);
  });
  it("reads minutes and seconds", () => expect([clockText(0), clockText(59.9), clockText(3_725)]).toEqual(["00:00", "00:59", "62:05"]));
});

describe("the waiting game", () => {
  it("narrows the gap and speeds up until a score of 30, then stays", () => {
    expect([gapFor(0), speedFor(0)]).toEqual([135, 2]);
    expect([gapFor(30), speedFor(30)]).toEqual([85, 3.5]);
    expect([gapFor(300), speedFor(300)]).toEqual([85, 3.5]);
  });

  it("falls to the floor and ends; the ceiling only stops; flapping restarts from dead with score 0", () => {
    const g = newGame();
    expect(step(g, { up: false, down: false })).toBe(false); // idle: nothing moves
    flap(g);
    let frames = 0;
    while (!step(g, { up: false, down: false }, () => 0.99) && frames < 1000) frames++;
    expect(g.state).toBe("dead");
    expect(g.y + SPRITE).toBeGreaterThanOrEqual(H);
    g.score = 7;
    flap(g);
    expect(g).toMatchObject({ state: "playing", score: 0, obstacles: [] });
    for (let i = 0; i < 100; i++) step(g, { up: true, down: false }, () => 0.99);
    expect(g.y).toBe(0);
    expect(Math.abs(g.vy)).toBeLessThanOrEqual(3.5);
  });

  it("keeps the best score, and a best of 0 is no record", () => {
    expect(readBest()).toBe(0);
    expect(storeBest(0)).toBe(false);
    expect(storeBest(5)).toBe(true);
    expect(storeBest(4)).toBe(false);
    expect(readBest()).toBe(5);
  });
});
