import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useSyncExternalStore } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { FavoritesContext, type FavoriteCaseRecord, type FavoritesPort, type Project } from "./favorites";
import { FavoriteCaseButton } from "./FavoriteCaseButton";
import { configureReaders, resetReadersPorts } from "./ports";

// Rendering under a fully loaded machine (parallel browser builds) can be slow.
vi.setConfig({ testTimeout: 20_000 });

afterEach(() => {
  cleanup();
  resetReadersPorts();
  vi.useRealTimers();
});

// An in-memory account: favourites and projects as live lists.
function memoryAccount(own: Project[], org: Project[]) {
  const favorites = new Map<string, FavoriteCaseRecord>();
  const projectCases: [string, FavoriteCaseRecord][] = [];
  const listeners = new Set<() => void>();
  let version = 0;
  const changed = () => {
    version++;
    listeners.forEach((l) => l());
  };
  const useVersion = () => useSyncExternalStore((l) => (listeners.add(l), () => listeners.delete(l)), () => version);
  const port: FavoritesPort = {
    useFavorites: () => {
      useVersion();
      return {
        isFavorite: (id) => favorites.has(id),
        addFavorite: async (r) => void (favorites.set(r.qdrantId, r), changed()),
        removeFavoriteByQdrantId: async (id) => void (favorites.delete(id), changed()),
      };
    },
    useProjects: () => own,
    useOrgProjects: () => org,
    useProjectCases: () => ({ addCaseToProject: async (id, r) => void projectCases.push([id, r]) }),
  };
  return { port, favorites, projectCases };
}

const record = { qdrantId: "42", collection: "ceza", daire: "1. CD", esas_no: "2020/1", karar_no: undefined };

describe("FavoriteCaseButton", () => {
  it("toggles the favourite without reaching the row around it", async () => {
    const account = memoryAccount([], []);
    const rowClick = vi.fn();
    render(
      <FavoritesContext.Provider value={account.port}>
        <div onClick={rowClick}>
          <FavoriteCaseButton caseData={record} />
        </div>
      </FavoritesContext.Provider>,
    );
    await act(async () => fireEvent.click(screen.getByTitle("Favorilere ekle")));
    expect(account.favorites.get("42")).toEqual({ qdrantId: "42", collection: "ceza", daire: "1. CD", esas_no: "2020/1" });
    await act(async () => fireEvent.click(screen.getByTitle("Favorilerden kaldır")));
    expect(account.favorites.size).toBe(0);
    expect(rowClick).not.toHaveBeenCalled();
  });

  it("lists a shared own project once and reports activity for it", async () => {
    vi.useFakeTimers();
    const shared = { id: "p1", name: "Ortak", color: "url(https://evil.example/x)", orgId: "o1" };
    const account = memoryAccount([shared, { id: "p2", name: "Benim", color: "#123abc" }], [shared, { id: "p3", name: "Büro" }]);
    const reportProjectActivity = vi.fn();
    configureReaders({ reportProjectActivity });
    render(
      <FavoritesContext.Provider value={account.port}>
        <FavoriteCaseButton caseData={record} />
      </FavoritesContext.Provider>,
    );
    fireEvent.click(screen.getByTitle("Projeye ekle"));
    const names = screen.getAllByRole("menuitem").map((b) => b.querySelector(".project-name")!.textContent);
    expect(names).toEqual(["Ortak", "Benim", "Büro"]);
    const dots = [...document.querySelectorAll<HTMLElement>(".project-dot")].map((d) => d.style.background);
    expect(dots[0]).toBe("rgb(96, 165, 250)");
    await act(async () => fireEvent.click(screen.getByText("Ortak")));
    expect(account.projectCases).toEqual([["p1", expect.objectContaining({ qdrantId: "42" })]]);
    expect(reportProjectActivity).toHaveBeenCalledWith("p1", "case");
    expect(screen.getByText("✓")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(screen.getByTitle("Projeye ekle"));
    await act(async () => fireEvent.click(screen.getByText("Benim")));
    expect(reportProjectActivity).toHaveBeenCalledTimes(1);
  });
});
