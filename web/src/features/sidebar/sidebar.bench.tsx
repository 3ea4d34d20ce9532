// The sidebar's list with 60 service and 200 local conversations: building
// the rows (merge, filter, sort, day groups) and the first render of the
// list. Run with `npm run bench:sidebar`; it prints figures and never fails
// on them.
import { cleanup, render } from "@testing-library/react";
import { bench, describe } from "vitest";

import { resetAllStores } from "../../stores/registry";
import type { LocalConversationRecord } from "../localEngines";
import { ConversationList } from "./ConversationList";
import { buildRows, groupByDay, type ConversationSummary } from "./listModel";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const now = new Date(2026, 2, 10, 12);
const hour = 3_600_000;
// Service times in the service's "+03:00" spelling, local times as epoch
// milliseconds: the normalisation runs on every row.
const summaries: ConversationSummary[] = Array.from({ length: 60 }, (_, i) => {
  const at = new Date(now.getTime() - i * 5 * hour + 3 * hour).toISOString().replace("Z", "+03:00");
  return {
    id: i % 6 === 0 ? `local-${i}` : `c${i}`,
    title: `Kira tespit davası ${i} — İstanbul ${i % 9}. Sulh Hukuk`,
    lastMessage: "Yargıtay 3. HD kararına göre TÜFE sınırı uygulanır.",
    messageCount: 4,
    createdAt: at,
    updatedAt: at,
    ...(i % 6 === 0 ? { source: "desktop-byo", engine: "claude", model: "" } : {}),
  };
});
const locals: LocalConversationRecord[] = Array.from({ length: 200 }, (_, i) => ({
  id: `local-${i * 3}`,
  title: `Yerel sohbet ${i} — İcra itirazı`,
  updatedAt: new Date(now.getTime() - i * 2 * hour).toISOString(),
  sessionId: `s${i}`,
  started: true,
  model: "claude",
}));
const handoff = new Map();
const inputs = { summaries, locals, handoff, pendingDeletes: new Set<string>(), deleting: new Set<string>() };

describe("sidebar list, 60 service + 200 local rows", () => {
  bench("build rows and day groups", () => {
    groupByDay(buildRows({ ...inputs, query: "" }), now);
  });

  bench("build rows with a Turkish query", () => {
    buildRows({ ...inputs, query: "İcra" });
  });

  bench(
    "first render of the list",
    () => {
      render(<ConversationList summaries={summaries} loading={false} locals={locals} handoff={handoff} query="" now={now} />);
      cleanup();
    },
    { setup: () => resetAllStores() },
  );
});
