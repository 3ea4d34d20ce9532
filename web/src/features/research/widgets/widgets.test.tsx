// The decision widgets: outcome and source rules, the statistics filter,
// row selection, and feedback stored per user (in-memory cloud).
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { MemoryCloud } from "../../../cloud/memory";
import { resetAllStores } from "../../../stores/registry";
import { AuthProvider, useAuth } from "../../auth/AuthProvider";
import { waitFor } from "../../chat/testServer";
import { toDecisionItem } from "../items";
import { CaseFeedback } from "./CaseFeedback";
import { ResultsList } from "./ResultsList";
import { officialSourceUrl, shouldShowSonuc } from "./rules";
import { StatsPanel, type ResultFilters } from "./StatsPanel";
import { signedInCloud } from "../testCloud";

// Generous: CI and this machine are loaded.
const waitLong = (check: () => boolean, what: string, ms = 15_000) => waitFor(check, what, ms);

let mem: MemoryCloud;
beforeEach(async () => {
  mem = await signedInCloud();
});
afterEach(() => {
  cleanup();
  resetAllStores();
});

describe("rules", () => {
  it.each([
    ["Onama", "ceza", true],
    ["belirsiz", "ceza", false],
    ["", undefined, false],
    ["Bozma", "anayasa", false],
    ["beraat", "idare", false],
    ["mahkumiyet", "hukuk", true],
    ["beraat", undefined, true],
  ])("outcome %s in %s shown: %s", (sonuc, col, shown) => expect(shouldShowSonuc(sonuc, col)).toBe(shown));

  it.each([
    ["ceza", "123", true],
    ["ceza", 123, true],
    ["ceza", "0", false],
    ["hukuk", "-4", false],
    ["idare", "abc", false],
    ["aihm", "123", false],
  ])("official address of %s %s: %s", (col, id, has) => expect(officialSourceUrl(col, id) !== null).toBe(has));
});

const items = [
  { id: 1, daire: "Yargıtay 3. Ceza Dairesi", sonuc: "Onama", yil: 2020 },
  { id: 2, daire: "Yargıtay 3. Ceza Dairesi", sonuc: "Bozma", yil: 2021 },
  { id: 3, daire: "12. Ceza Dairesi", yil: 2021 },
  { id: 4, daire: "12. Ceza Dairesi", sonuc: "beraat", source_collection: "idare" },
].map((r) => toDecisionItem(r));

describe("StatsPanel and ResultsList", () => {
  it("counts outcomes that may be shown, filters by an entry, and removes an active one", () => {
    let filters: ResultFilters = {};
    const change = vi.fn((f: ResultFilters) => (filters = f));
    const { container, rerender } = render(<StatsPanel results={items} totalCount={1234} filters={filters} onFilterChange={change} collection="ceza" />);
    expect(container.textContent).toContain("1234");
    expect([...container.querySelectorAll("[data-stat-sonuc]")].map((e) => e.getAttribute("data-stat-sonuc"))).toEqual(["onama", "bozma"]);
    expect(container.querySelector('[data-stat-daire="Yargıtay 3. Ceza Dairesi"]')!.textContent).toContain("3. Ceza");
    fireEvent.click(container.querySelector('[data-stat-yil="2021"]')!);
    expect(filters).toEqual({ yil: 2021 });
    rerender(<StatsPanel results={items} filters={filters} onFilterChange={change} collection="ceza" />);
    fireEvent.click(container.querySelector('[data-stat-yil="2021"]')!);
    expect(filters).toEqual({});
  });

  it("selects by click, Enter or Space, but not while text inside the row is selected", () => {
    const select = vi.fn();
    const { container } = render(<ResultsList results={items} onSelect={select} collection="ceza" />);
    expect(screen.getByText("Toplam 4 sonuç")).toBeTruthy();
    const row = container.querySelector('[data-result-row="2"]')!;
    fireEvent.click(row);
    fireEvent.keyDown(row, { key: "Enter" });
    expect(select).toHaveBeenCalledTimes(2);
    const range = document.createRange();
    range.selectNodeContents(row);
    window.getSelection()!.addRange(range);
    fireEvent.click(row);
    expect(select).toHaveBeenCalledTimes(2);
    window.getSelection()!.removeAllRanges();
    // An "idare" decision's "beraat" shows no badge.
    expect(container.querySelector('[data-result-row="4"]')!.textContent).not.toContain("beraat");
  });
});

describe("CaseFeedback", () => {
  const Probe = () => <span data-uid={useAuth().user?.id ?? ""} />;
  const wrapper = ({ children }: { children: ReactNode }) => (
    <AuthProvider>
      <Probe />
      {children}
    </AuthProvider>
  );
  const feedbacks = async () => (await mem.docs.query({ collection: "users/u1/feedbacks" })).docs.map((d) => d.data!);

  it("toggles off on the same rating and replaces on the other, with the decision's numbers", async () => {
    render(<CaseFeedback qdrantId={7} collection="ceza" query="kira" position={2} totalResults={50} score={0.8} searchType="decision" esas_no="2019/1" karar_no="2020/2" daire="3. Ceza Dairesi" />, { wrapper });
    await waitLong(() => document.querySelector('[data-uid="u1"]') !== null, "the signed-in user");
    const click = async (name: string) => {
      await waitLong(() => !(screen.getByText(name).closest("button") as HTMLButtonElement).disabled, "buttons enabled");
      await act(async () => void fireEvent.click(screen.getByText(name)));
    };
    await click("İlgili");
    await waitLong(() => screen.getByText("İlgili").closest("button")!.getAttribute("aria-pressed") === "true", "the first rating");
    expect(await feedbacks()).toEqual([expect.objectContaining({ rating: "relevant", context: { searchType: "decision", position: 2, totalResults: 50, rerankScore: 0.8, queryLength: 4 } })]);
    await click("İlgili");
    await waitLong(() => screen.getByText("İlgili").closest("button")!.getAttribute("aria-pressed") === "false", "toggled off");
    expect(await feedbacks()).toEqual([]);
    await click("İlgisiz");
    await waitLong(() => screen.getByText("İlgisiz").closest("button")!.getAttribute("aria-pressed") === "true", "irrelevant");
    await click("İlgili");
    await waitLong(() => screen.getByText("İlgili").closest("button")!.getAttribute("aria-pressed") === "true", "switched");
    const rows = await feedbacks();
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ rating: "relevant", context: { esas_no: "2019/1", karar_no: "2020/2", daire: "3. Ceza Dairesi" } });
    expect(rows[0].context).not.toHaveProperty("tarih");
  });
});
