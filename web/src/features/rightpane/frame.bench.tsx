// Costs of the chat home's right side: one 1-second clock tick with ten live
// research-job cards on screen, and one pointer move of the column's drag
// handle up to the new width on screen. Run with `npm run bench:frame`; it
// prints figures and never fails on them.
import { act, cleanup, render } from "@testing-library/react";
import { afterAll, bench, describe, vi } from "vitest";

import { setCloud } from "../../cloud";
import { createMemoryCloud } from "../../cloud/memory";
import { resetAllStores } from "../../stores/registry";
import { useChatStore, type ChatMessageRecord } from "../chat";
import { ReportJobCard } from "../jobs";
import { RightPane } from "./RightPane";
import { useRightPaneWidths } from "./widths";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
Element.prototype.scrollTo = function () {};

describe("ten live job cards", () => {
  let ready = false;
  bench(
    "one clock tick",
    async () => {
      if (!ready) {
        vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
        const mem = createMemoryCloud();
        setCloud(mem);
        for (let i = 0; i < 10; i++) {
          await mem.docs.set(`jobs/j${i}`, { status: "processing", progress: { stage: "search" }, createdAt: Date.now() - i * 10_000 });
        }
        render(
          <>
            {Array.from({ length: 10 }, (_, i) => (
              <ReportJobCard key={i} jobId={`j${i}`} />
            ))}
          </>,
        );
        await act(async () => void (await Promise.resolve()));
        ready = true;
      }
      act(() => void vi.advanceTimersByTime(1000));
    },
    { iterations: 200, time: 0, warmupIterations: 10 },
  );
  afterAll(() => {
    cleanup();
    vi.useRealTimers();
  });
});

describe("column drag", () => {
  let ready = false;
  let x = 0;
  bench(
    "pointer move to width",
    () => {
      if (!ready) {
        resetAllStores();
        const answer: ChatMessageRecord = { id: "a", role: "assistant", content: "Cevap" };
        useChatStore.setState({ messages: [answer], previewOpen: true, previewData: { type: "generic", title: "Not", content: "metin" } });
        render(<RightPane />);
        useRightPaneWidths.getState().setDragging(true);
        ready = true;
      }
      x = (x + 7) % 400;
      act(() => useRightPaneWidths.getState().setWidth("preview", 300 + x));
    },
    { iterations: 500, time: 0, warmupIterations: 20 },
  );
  afterAll(() => cleanup());
});
