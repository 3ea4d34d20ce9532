// A page for the archive bench: the in-memory cloud holds 500 saved
// case-law reports, one of them with 200 sources; "#report" opens that one.
// It records when the list's rows (or the report's sources and text) are on
// screen, the time React spent rendering until then, and the longest task
// meanwhile. Not part of the bundle.
import { Profiler } from "react";
import { createRoot } from "react-dom/client";

import { setCloud } from "../../cloud";
import { createMemoryCloud } from "../../cloud/memory";
import { useRouterStore } from "../../services/router";
import { AuthProvider } from "../auth/AuthProvider";
import { ArchiveScreen } from "./ArchiveScreen";

type Marks = { start: number; list?: number; report?: number; longest: number; render: number };
const marks: Marks = { start: Infinity, longest: 0, render: 0 };
(window as unknown as { __marks: Marks }).__marks = marks;
try {
  new PerformanceObserver((l) => l.getEntries().forEach((e) => e.startTime >= marks.start && (marks.longest = Math.max(marks.longest, e.duration)))).observe({ type: "longtask", buffered: true });
} catch {
  // No long-task timing here.
}

const sources = Array.from({ length: 200 }, (_, i) => ({ id: i + 1, daire: `${(i % 16) + 1}. Ceza Dairesi`, esas_no: `2020/${i}`, karar_no: `2021/${i}`, tarih: "12.03.2021", source_collection: "ceza" }));
const report = Array.from({ length: 60 }, (_, i) => `## ${i + 1}. Bölüm\n\nYargıtay bu konuda istikrarlı görüştedir 【${(i % 200) + 1}】 【${((i * 7) % 200) + 1}】.`).join("\n\n");

async function main() {
  const mem = createMemoryCloud();
  setCloud(mem);
  mem.auth.addAccount({ email: "bench@example.com", password: "bench-123", uid: "u1", emailVerified: true });
  await mem.docs.set("users/u1", { email: "bench@example.com" });
  for (let i = 0; i < 500; i++)
    await mem.docs.set(`users/u1/searches/r${i}`, { mode: "decision-analysis", query: `Kayıt ${i}: kira tespit davasında emsal kira bedeli ve hakkaniyet indirimi`, collection: "hukuk", createdAt: new Date(Date.now() - i * 3_600_000), ...(i === 0 ? { resultContent: report, sources } : {}) });
  await mem.auth.signIn("bench@example.com", "bench-123");
  const wantReport = location.hash === "#report";
  useRouterStore.getState().navigate(wantReport ? "/dashboard/reports/decision-analysis?id=r0" : "/dashboard/reports/decision-analysis");
  const watch = new MutationObserver(() => {
    if (!marks.list && document.querySelector("[data-archive-row]")) requestAnimationFrame(() => (marks.list = performance.now() - marks.start));
    if (!marks.report && document.querySelector("[data-source-row]") && document.querySelector(".cite-num")) requestAnimationFrame(() => (marks.report = performance.now() - marks.start));
  });
  watch.observe(document.body, { childList: true, subtree: true });
  marks.start = performance.now();
  createRoot(document.getElementById("root")!).render(
    <div style={{ height: "100vh" }}>
      <Profiler id="archive" onRender={(_id, _phase, took) => void (marks.report === undefined && (marks.render += took))}>
        <AuthProvider>
          <ArchiveScreen type="decision-analysis" />
        </AuthProvider>
      </Profiler>
    </div>,
  );
}
void main();
