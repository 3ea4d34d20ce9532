// The account's favourite decisions (users/{uid}/favorites), newest first.
import { useCallback, useEffect, useState } from "react";

import { cloud, serverTimestamp, type DocData } from "../../cloud";
import { useAuth } from "./AuthProvider";

export interface Favorite {
  id: string;
  qdrantId?: string;
  note?: string;
  [field: string]: unknown;
}

export const NOT_AUTHENTICATED = "User not authenticated";

export function definedFields(fields: Record<string, unknown>): DocData {
  return Object.fromEntries(Object.entries(fields).filter(([, v]) => v !== undefined));
}

export function useFavorites() {
  const { user } = useAuth();
  const uid = user?.id ?? null;
  const [favorites, setFavorites] = useState<Favorite[]>([]);
  const [loading, setLoading] = useState(uid !== null);

  useEffect(() => {
    setFavorites([]);
    if (!uid) {
      setLoading(false);
      return;
    }
    setLoading(true);
    return cloud().docs.onQuery(
      { collection: `users/${uid}/favorites`, orderBy: [["createdAt", "desc"]] },
      (s) => {
        setFavorites(s.docs.map((d) => ({ ...d.data, id: d.id })));
        setLoading(false);
      },
      () => setLoading(false),
    );
  }, [uid]);

  const path = useCallback(
    (id?: string) => {
      if (!uid) throw new Error(NOT_AUTHENTICATED);
      return id ? `users/${uid}/favorites/${id}` : `users/${uid}/favorites`;
    },
    [uid],
  );

  return {
    favorites,
    loading,
    isFavorite: (qdrantId: string) => favorites.some((f) => f.qdrantId === qdrantId),
    getFavoriteByQdrantId: (qdrantId: string) => favorites.find((f) => f.qdrantId === qdrantId),
    addFavorite: async (fields: Record<string, unknown>) => cloud().docs.add(path(), { ...definedFields(fields), createdAt: serverTimestamp() }),
    removeFavorite: async (id: string) => cloud().docs.delete(path(id)),
    removeFavoriteByQdrantId: async (qdrantId: string) => {
      const f = favorites.find((x) => x.qdrantId === qdrantId);
      if (f) await cloud().docs.delete(path(f.id));
      else path();
    },
    updateFavoriteNote: async (id: string, note: string) => cloud().docs.update(path(id), { note }),
  };
}
