// Favourites and projects of the signed-in member, on the in-memory cloud.
import { act, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { beforeEach, expect, it, vi } from "vitest";

import { setCloud } from "../../cloud";
import { createMemoryCloud, type MemoryCloud } from "../../cloud/memory";
import { AuthProvider } from "./AuthProvider";
import { useFavorites } from "./favorites";
import { useProjectCases, useProjects } from "./projects";

let mem: MemoryCloud;
const wrapper = ({ children }: { children: ReactNode }) => <AuthProvider>{children}</AuthProvider>;
const tick = () => act(async () => void (await new Promise((r) => setTimeout(r, 5))));

beforeEach(async () => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  mem = createMemoryCloud();
  setCloud(mem);
  mem.auth.addAccount({ email: "uye@example.com", password: "sifre-123", uid: "u1", emailVerified: true });
  await mem.docs.set("users/u1", { email: "uye@example.com" });
});

it("refuses writes without a profile", async () => {
  const { result } = renderHook(() => ({ fav: useFavorites(), projects: useProjects() }), { wrapper });
  await tick();
  await expect(result.current.fav.addFavorite({ qdrantId: "q1" })).rejects.toThrow("User not authenticated");
  await expect(result.current.projects.createProject({ name: "Dava" })).rejects.toThrow("User not authenticated");
});

it("keeps favourites newest first, with undefined fields left out, and removes by index id only when listed", async () => {
  await mem.auth.signIn("uye@example.com", "sifre-123");
  const { result } = renderHook(() => useFavorites(), { wrapper });
  await tick();
  await act(() => result.current.addFavorite({ qdrantId: "q1", note: undefined, title: "Karar 1" }));
  await tick();
  await act(() => result.current.addFavorite({ qdrantId: "q2" }));
  await tick();
  expect(result.current.favorites.map((f) => f.qdrantId)).toEqual(["q2", "q1"]);
  expect("note" in result.current.favorites[1]).toBe(false);
  expect(result.current.isFavorite("q1")).toBe(true);
  await act(() => result.current.removeFavoriteByQdrantId("missing"));
  await act(() => result.current.removeFavoriteByQdrantId("q1"));
  await tick();
  expect(result.current.favorites.map((f) => f.qdrantId)).toEqual(["q2"]);
});

it("creates projects with defaults and counts the cases added and removed", async () => {
  await mem.auth.signIn("uye@example.com", "sifre-123");
  const { result } = renderHook(() => ({ projects: useProjects(), cases: useProjectCases() }), { wrapper });
  await tick();
  let id = "";
  await act(async () => void (id = await result.current.projects.createProject({ name: "Kira davası" })));
  await tick();
  expect(result.current.projects.projects[0]).toMatchObject({ id, userId: "u1", name: "Kira davası", description: "", color: "#60a5fa", icon: "folder", caseCount: 0 });
  let caseId = "";
  await act(async () => void (caseId = await result.current.cases.addCaseToProject(id, { qdrantId: "q9" })));
  await act(() => result.current.cases.addCaseToProject(id, { qdrantId: "q10" }));
  await act(() => result.current.cases.removeCaseFromProject(id, caseId));
  expect((await mem.docs.get(`projects/${id}`)).data?.caseCount).toBe(1);
  expect((await mem.docs.get(`projects/${id}/cases/${caseId}`)).exists).toBe(false);

  await mem.docs.set(`projects/${id}/items/mine`, { addedByUid: "u1" });
  await mem.docs.set(`projects/${id}/items/theirs`, { addedByUid: "u2" });
  await act(() => result.current.projects.shareProjectToOrg(id, "org1"));
  await act(() => result.current.projects.unshareProjectFromOrg(id));
  expect((await mem.docs.get(`projects/${id}`)).data?.orgId).toBeUndefined();
  expect((await mem.docs.query({ collection: `projects/${id}/items` })).docs.map((d) => d.id)).toEqual(["mine"]);
});
