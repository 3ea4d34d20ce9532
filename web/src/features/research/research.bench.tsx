// The decision list with 1,000 decisions: the statistics over them and the
// first render of the list (one page of 50, and all 1,000). Run with
// `npm run bench:research`; it prints figures and never fails on them.
import { cleanup, render } from "@testing-library/react";
import { bench, describe } from "vitest";

import { toDecisionItem } from "./items";
import { ResultsList } from "./widgets/ResultsList";
import { statsOf } from "./widgets/StatsPanel";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const results = Array.from({ length: 1000 }, (_, i) =>
  toDecisionItem({
    id: i + 1,
    daire: `${(i % 16) + 1}. Ceza Dairesi`,
    esas_no: `2020/${i}`,
    karar_no: `2021/${i}`,
    tarih: "12.03.2021",
    yil: 2010 + (i % 15),
    sonuc: ["Onama", "Bozma", "Düzeltilerek Onama", ""][i % 4],
    summary: "Sanığın etkin pişmanlık hükümlerinden yararlanması için malın iadesi gerekir.",
    ihlal: "6; 8; 13",
  }),
);

describe("decision list, 1,000 decisions", () => {
  bench("statistics", () => void statsOf(results, "ceza"));
  bench("render the first page (50)", () => {
    render(<ResultsList results={results.slice(0, 50)} onSelect={() => {}} collection="ceza" />);
    cleanup();
  });
  bench("render all 1,000", () => {
    render(<ResultsList results={results} onSelect={() => {}} collection="ceza" />);
    cleanup();
  }, { iterations: 5 });
});
