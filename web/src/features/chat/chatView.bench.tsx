// Render cost of the chat view with 500 messages: the first render of the
// list, and one streamed token once the list is on screen. Run with
// `npm run bench:chat`; it prints figures and never fails on them.
//
// The Profiler line compares a token's actual render time with the time the
// whole tree would take unmemoised (baseDuration): a small ratio means the
// finished messages were not rendered again for the token.
import { act, cleanup, render } from "@testing-library/react";
import { Profiler, type ProfilerOnRenderCallback } from "react";
import { afterAll, bench, describe } from "vitest";

import { resetAllStores } from "../../stores/registry";
import { useChatStore } from "./chatStore";
import { ChatView } from "./ChatView";
import type { ChatMessageRecord } from "./types";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
Element.prototype.scrollTo = function () {};

function messages(count: number): ChatMessageRecord[] {
  const list: ChatMessageRecord[] = [];
  for (let i = 0; i < count; i++) {
    if (i % 2 === 0) {
      list.push({ id: `u${i}`, role: "user", content: `Soru ${i}: kira artışında ${i % 7 + 1}. yıl nasıl hesaplanır?` });
      continue;
    }
    list.push({
      id: `a${i}`,
      role: "assistant",
      content:
        `## Yanıt ${i}\n\nYargıtay 3. HD'nin **2019/${1000 + i}** E. ve 2020/${2000 + i} K. sayılı kararına göre ` +
        `kira bedeli TÜFE oranında artırılır $\\rightarrow$ sınır yoktur.\n\n- birinci madde\n- ikinci madde\n\n` +
        `| yıl | oran |\n|---|---|\n| 2024 | %25 |\n`,
      toolCalls: [
        {
          name: "read_case",
          args: { query: "kira artışı" },
          result_summary: "1 karar okundu",
          preview: { type: "case_detail", point_id: i, collection: "hukuk", esas_no: `2019/${1000 + i}`, karar_no: `2020/${2000 + i}` },
        },
      ],
    });
  }
  return list;
}

const seeded = messages(500);
const commits: Array<{ actual: number; base: number }> = [];
const onRender: ProfilerOnRenderCallback = (_id, _phase, actual, base) => void commits.push({ actual, base });

function mount() {
  resetAllStores();
  useChatStore.getState().setMessages(seeded);
  render(
    <Profiler id="chat" onRender={onRender}>
      <ChatView zelt />
    </Profiler>,
  );
}

describe("chat view with 500 messages", () => {
  bench(
    "first render",
    () => {
      cleanup();
      act(() => mount());
    },
    { iterations: 4, time: 0, warmupIterations: 1 },
  );

  let ready = false;
  let tokensSent = 0;
  bench(
    "one streamed token",
    () => {
      if (!ready) {
        cleanup();
        act(() => mount());
        act(() => useChatStore.getState().startStreaming());
        ready = true;
        commits.length = 0;
      }
      act(() => useChatStore.getState().handleSSEEvent({ type: "token", text: "kelime " }));
      if (++tokensSent === 320) printTokenProfile();
    },
    { iterations: 300, time: 0, warmupIterations: 20 },
  );

  function printTokenProfile() {
    const tokens = commits.slice(-200);
    if (tokens.length > 0) {
      const actual = tokens.reduce((sum, c) => sum + c.actual, 0) / tokens.length;
      const base = tokens.reduce((sum, c) => sum + c.base, 0) / tokens.length;
      process.stdout.write(
        `per token: React render ${actual.toFixed(3)} ms of ${base.toFixed(1)} ms for the whole tree unmemoised ` +
          `(${((actual / base) * 100).toFixed(2)} %)\n`,
      );
    }
  }

  afterAll(() => cleanup());
});
