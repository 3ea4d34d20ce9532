// The account's favourites and projects as the readers' favourite button
// asks for them; the auth feature owns the live lists.
import { useFavorites } from "../auth/favorites";
import { useOrgProjects, useProjectCases, useProjects } from "../auth/projects";
import type { FavoriteCaseRecord, FavoritesPort } from "../readers/favorites";

const fields = (record: FavoriteCaseRecord) => ({ ...record }) as Record<string, unknown>;

export const accountFavorites: FavoritesPort = {
  useFavorites: () => {
    const f = useFavorites();
    return { isFavorite: f.isFavorite, addFavorite: (r) => f.addFavorite(fields(r)), removeFavoriteByQdrantId: f.removeFavoriteByQdrantId };
  },
  useProjects: () => useProjects().projects,
  useOrgProjects: () => useOrgProjects().projects,
  useProjectCases: () => {
    const p = useProjectCases();
    return { addCaseToProject: (projectId, r) => p.addCaseToProject(projectId, fields(r)) };
  },
};
