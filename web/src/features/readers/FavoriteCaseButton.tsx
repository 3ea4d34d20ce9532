// Heart and project menu of a decision: favourites and the user's or the
// organisation's projects. Clicks stop here so the row around stays put.
import { useContext, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";

import { cleanRecord, FavoritesContext, offeredProjects, projectColor, type FavoriteCaseRecord, type FavoritesPort } from "./favorites";
import { readersPorts } from "./ports";
import { useOutsidePress } from "../../ui/useOutsidePress";

export interface FavoriteCaseButtonProps {
  caseData: FavoriteCaseRecord;
  size?: "sm" | "md";
}

export function FavoriteCaseButton(props: FavoriteCaseButtonProps) {
  const port = useContext(FavoritesContext);
  return port ? <FavoriteControls port={port} {...props} /> : null;
}

function FavoriteControls({ port, caseData, size }: FavoriteCaseButtonProps & { port: FavoritesPort }) {
  const { isFavorite, addFavorite, removeFavoriteByQdrantId } = port.useFavorites();
  const own = port.useProjects();
  const org = port.useOrgProjects();
  const { addCaseToProject } = port.useProjectCases();
  const [open, setOpen] = useState(false);
  const [justAdded, setJustAdded] = useState<string | null>(null);
  const ref = useRef<HTMLDivElement>(null);
  const px = size === "sm" ? 14 : 16;
  const favorite = isFavorite(caseData.qdrantId);
  const projects = offeredProjects(own, org);

  useOutsidePress(ref, open, () => setOpen(false));

  useEffect(() => {
    if (!justAdded) return;
    const t = setTimeout(() => {
      setJustAdded(null);
      setOpen(false);
    }, 1000);
    return () => clearTimeout(t);
  }, [justAdded]);

  const stop = (e: ReactMouseEvent) => e.stopPropagation();
  const toggleFavorite = (e: ReactMouseEvent) => {
    stop(e);
    if (favorite) void removeFavoriteByQdrantId(caseData.qdrantId);
    else void addFavorite(cleanRecord(caseData));
  };
  const choose = async (e: ReactMouseEvent, id: string) => {
    stop(e);
    await addCaseToProject(id, cleanRecord(caseData));
    if (org.some((p) => p.id === id)) {
      Promise.resolve()
        .then(() => readersPorts.reportProjectActivity(id, "case"))
        .catch(() => undefined);
    }
    setJustAdded(id);
  };

  return (
    <div className="favorite-controls" ref={ref} onClick={stop}>
      <button type="button" className={favorite ? "heart filled" : "heart"} title={favorite ? "Favorilerden kaldır" : "Favorilere ekle"} onClick={toggleFavorite}>
        <svg width={px} height={px} viewBox="0 0 24 24" fill={favorite ? "currentColor" : "none"} stroke="currentColor" strokeWidth="2" aria-hidden="true">
          <path d="M12 21s-7-4.5-9.5-9A5.5 5.5 0 0112 6a5.5 5.5 0 019.5 6c-2.5 4.5-9.5 9-9.5 9z" />
        </svg>
      </button>
      <button type="button" title="Projeye ekle" onClick={(e) => (stop(e), setOpen((o) => !o))}>
        <svg width={px} height={px} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
          <path d="M3 7h6l2 2h10v10H3zM12 12v5m-2.5-2.5h5" />
        </svg>
      </button>
      {open && (
        <div className="project-menu" role="menu">
          {projects.length === 0 ? (
            <div className="muted">Henüz proje yok</div>
          ) : (
            projects.map((p) => (
              <button key={p.id} type="button" role="menuitem" onClick={(e) => void choose(e, p.id)}>
                <span className="project-dot" style={{ background: projectColor(p.color) }} />
                <span className="project-name">{typeof p.name === "string" ? p.name : ""}</span>
                {p.orgId && justAdded !== p.id && <span className="project-org" title="Büro projesi">🏢 Büro projesi</span>}
                {justAdded === p.id && <span className="project-added">✓</span>}
              </button>
            ))
          )}
        </div>
      )}
    </div>
  );
}
