// The account's projects (top-level collection projects), those shared with
// its organisation, and the decisions added to a project.
import { useEffect, useState } from "react";

import { cloud, deleteField, increment, serverTimestamp } from "../../cloud";
import { useAuth } from "./AuthProvider";
import { definedFields, NOT_AUTHENTICATED } from "./favorites";

export interface Project {
  id: string;
  userId?: string;
  name?: string;
  description?: string;
  color?: string;
  icon?: string;
  caseCount?: number;
  orgId?: string;
  updatedAt?: { toMillis(): number } | null;
  [field: string]: unknown;
}

function useUid(): string | null {
  return useAuth().user?.id ?? null;
}

function need(uid: string | null): string {
  if (!uid) throw new Error(NOT_AUTHENTICATED);
  return uid;
}

export function useProjects() {
  const uid = useUid();
  const [projects, setProjects] = useState<Project[]>([]);
  const [loading, setLoading] = useState(uid !== null);

  useEffect(() => {
    setProjects([]);
    if (!uid) return void setLoading(false);
    setLoading(true);
    return cloud().docs.onQuery(
      { collection: "projects", where: [["userId", "==", uid]], orderBy: [["updatedAt", "desc"]] },
      (s) => {
        setProjects(s.docs.map((d) => ({ ...d.data, id: d.id })));
        setLoading(false);
      },
      (e) => {
        console.error("Projects query error:", e);
        setProjects([]);
        setLoading(false);
      },
    );
  }, [uid]);

  return {
    projects,
    loading,
    createProject: async (p: { name: string; description?: string; color?: string; icon?: string }) =>
      cloud().docs.add("projects", {
        userId: need(uid),
        name: p.name,
        description: p.description || "",
        color: p.color || "#60a5fa",
        icon: p.icon || "folder",
        caseCount: 0,
        createdAt: serverTimestamp(),
        updatedAt: serverTimestamp(),
      }),
    updateProject: async (id: string, changes: Record<string, unknown>) => {
      need(uid);
      await cloud().docs.update(`projects/${id}`, { ...definedFields(changes), updatedAt: serverTimestamp() });
    },
    deleteProject: async (id: string) => {
      need(uid);
      await cloud().docs.delete(`projects/${id}`);
    },
    shareProjectToOrg: async (id: string, orgId: string) => {
      need(uid);
      await cloud().docs.update(`projects/${id}`, { orgId, updatedAt: serverTimestamp() });
    },
    unshareProjectFromOrg: async (id: string) => {
      const me = need(uid);
      try {
        const items = await cloud().docs.query({ collection: `projects/${id}/items` });
        const b = cloud().docs.batch();
        let n = 0;
        for (const d of items.docs) if (d.data?.addedByUid !== me) (b.delete(d.path), n++);
        if (n > 0) await b.commit();
      } catch (e) {
        console.error("Unshare temizliği başarısız (yetim snapshot kalabilir):", e);
      }
      await cloud().docs.update(`projects/${id}`, { orgId: deleteField(), updatedAt: serverTimestamp() });
    },
  };
}

export function useOrgProjects() {
  const orgId = useAuth().user?.orgId ?? null;
  const [projects, setProjects] = useState<Project[]>([]);
  const [loading, setLoading] = useState(orgId !== null);

  useEffect(() => {
    setProjects([]);
    if (!orgId) return void setLoading(false);
    setLoading(true);
    return cloud().docs.onQuery(
      { collection: "projects", where: [["orgId", "==", orgId]] },
      (s) => {
        const ms = (p: Project) => p.updatedAt?.toMillis?.() ?? 0;
        setProjects(s.docs.map((d) => ({ ...d.data, id: d.id }) as Project).sort((a, b) => ms(b) - ms(a)));
        setLoading(false);
      },
      (e) => {
        console.error("Org projects query error:", e);
        setProjects([]);
        setLoading(false);
      },
    );
  }, [orgId]);
  return { projects, loading };
}

// Listing the cases of a project is not offered in this build.
export function useProjectCases(_projectId?: string) {
  const uid = useUid();
  return {
    projectCases: [] as Project[],
    loading: false,
    addCaseToProject: async (projectId: string, fields: Record<string, unknown>) => {
      const me = need(uid);
      const id = await cloud().docs.add(`projects/${projectId}/cases`, { ...definedFields(fields), addedBy: me, createdAt: serverTimestamp() });
      await cloud().docs.update(`projects/${projectId}`, { caseCount: increment(1), updatedAt: serverTimestamp() });
      return id;
    },
    removeCaseFromProject: async (projectId: string, caseDocumentId: string) => {
      need(uid);
      await cloud().docs.delete(`projects/${projectId}/cases/${caseDocumentId}`);
      await cloud().docs.update(`projects/${projectId}`, { caseCount: increment(-1), updatedAt: serverTimestamp() });
    },
  };
}
