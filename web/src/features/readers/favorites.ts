// What the favourite button needs from the account's cloud data, supplied by
// the page through FavoritesContext (the cloud module owns the live lists).
import { createContext } from "react";

export interface FavoriteCaseRecord {
  qdrantId: string;
  collection?: string;
  daire?: string;
  esas_no?: string;
  karar_no?: string;
  tarih?: string;
  yil?: string | number;
  sonuc?: string;
  summary?: string;
}

export interface Project {
  id: string;
  name?: string;
  color?: string;
  orgId?: string | null;
}

export interface FavoritesPort {
  useFavorites: () => {
    isFavorite: (qdrantId: string) => boolean;
    addFavorite: (record: FavoriteCaseRecord) => Promise<unknown>;
    removeFavoriteByQdrantId: (qdrantId: string) => Promise<unknown>;
  };
  useProjects: () => Project[];
  useOrgProjects: () => Project[];
  useProjectCases: () => { addCaseToProject: (projectId: string, record: FavoriteCaseRecord) => Promise<unknown> };
}

export const FavoritesContext = createContext<FavoritesPort | null>(null);

// Projects offered: the user's own, then the organisation's not among them.
export function offeredProjects(own: readonly Project[], org: readonly Project[]): Project[] {
  const ids = new Set(own.map((p) => p.id));
  return [...own, ...org.filter((p) => !ids.has(p.id))];
}

// Project colours are written by other organisation members: only a plain
// hex colour is used (a CSS url() would fetch from outside).
export function projectColor(c: unknown): string {
  return typeof c === "string" && /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.test(c) ? c : "#60a5fa";
}

export function cleanRecord(r: FavoriteCaseRecord): FavoriteCaseRecord {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(r)) if (v !== undefined && v !== null) out[k] = v;
  return out as unknown as FavoriteCaseRecord;
}
