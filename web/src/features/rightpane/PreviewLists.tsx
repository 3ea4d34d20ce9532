// The list bodies of the preview pane: decisions (whose texts open inside
// the pane), the user's search archive and projects.
import { CircleNotchIcon } from "@phosphor-icons/react";
import { useState } from "react";

import { authHeaders } from "../../api/client";
import { apiBaseUrl } from "../../config/settings";
import { decisionLabel, isValidCollection, pathSegment, rememberParagraphedText, useChatStore, validPointId, type PreviewRecord } from "../chat";
import { useRouterStore } from "../../services/router";
import { asText, projectPath, searchModeLabel, shortTurkishDate } from "./previewRecords";

type Rec = Record<string, unknown>;
const recs = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter((x): x is Rec => !!x && typeof x === "object") : []);

// The decision's full text from the service; on any failure the record
// carries the summary (an empty one is a stub the chat store hydrates).
export async function openDecision(c: Rec): Promise<void> {
  const pointId = validPointId(c.point_id);
  const collection = c.collection;
  if (pointId === null || !isValidCollection(collection)) return;
  const record: PreviewRecord = {
    type: "case_detail",
    title: decisionLabel(c),
    content: asText(c.summary),
    daire: asText(c.daire),
    esas_no: asText(c.esas_no),
    karar_no: asText(c.karar_no),
    tarih: asText(c.tarih),
    point_id: pointId,
    collection,
  };
  try {
    const headers = await authHeaders();
    const res = await fetch(`${apiBaseUrl}/source/${pathSegment(collection)}/${pathSegment(pointId)}`, { headers });
    if (res.ok) {
      const body = ((await res.json()) ?? {}) as Rec;
      record.content = asText(body.text) || asText(body.content) || asText(c.summary);
      rememberParagraphedText(body.text, body.paragrafli);
    }
  } catch {
    // The summary stands in for the text.
  }
  useChatStore.getState().pushPreview(record);
}

export function DecisionList({ cases }: { cases: unknown }) {
  const [loading, setLoading] = useState<number | null>(null);
  return (
    <ul className="flex flex-col gap-2">
      {recs(cases).map((c, i) => {
        const esas = asText(c.esas_no);
        const karar = asText(c.karar_no);
        const open = async () => {
          if (c.point_id === undefined || c.point_id === null || !c.collection) return;
          setLoading(i);
          try {
            await openDecision(c);
          } finally {
            setLoading((l) => (l === i ? null : l));
          }
        };
        return (
          <li key={i}>
            <button type="button" className="zelt-preview-item w-full text-left" disabled={loading === i} onClick={() => void open()}>
              <span className="flex gap-2 text-sm">
                <span className="text-(--color-accent)">{asText(c.daire)}</span>
                <span className="text-(--color-muted)">{asText(c.tarih)}</span>
              </span>
              <span className="block text-sm">{karar ? `${esas} / ${karar}` : esas}</span>
              <span className="line-clamp-2 text-xs text-(--color-muted)">{asText(c.summary)}</span>
              {loading === i && (
                <span className="flex items-center gap-1 text-xs">
                  <CircleNotchIcon className="animate-spin" aria-hidden /> Metin yükleniyor...
                </span>
              )}
            </button>
          </li>
        );
      })}
    </ul>
  );
}

export function ArchiveList({ searches }: { searches: unknown }) {
  const navigate = useRouterStore((s) => s.navigate);
  return (
    <ul className="flex flex-col gap-2">
      {recs(searches).map((s, i) => {
        const count = s.resultCount;
        return (
          <li key={asText(s.search_id) || i}>
            <button
              type="button"
              className="zelt-preview-item w-full text-left"
              onClick={() => {
                const url = asText(s.url);
                if (!url) return;
                navigate(url);
                useChatStore.getState().closePreview();
              }}
            >
              <span className="flex gap-2 text-xs">
                <span className="zelt-tag">{searchModeLabel(s.mode)}</span>
                <span className="text-(--color-muted)">{shortTurkishDate(s.createdAt)}</span>
              </span>
              <span className="line-clamp-2 text-sm">{asText(s.query)}</span>
              {typeof count === "number" && count > 0 && <span className="text-xs">{count} sonuç</span>}
            </button>
          </li>
        );
      })}
    </ul>
  );
}

export function ProjectList({ projects }: { projects: unknown }) {
  const navigate = useRouterStore((s) => s.navigate);
  return (
    <ul className="flex flex-col gap-2">
      {recs(projects).map((p, i) => (
        <li key={asText(p.id) || i}>
          <button
            type="button"
            className="zelt-preview-item w-full text-left"
            onClick={() => {
              navigate(projectPath(p.id));
              useChatStore.getState().closePreview();
            }}
          >
            <span className="block text-sm">{asText(p.name) || "İsimsiz proje"}</span>
            {typeof p.caseCount === "number" && <span className="text-xs">{p.caseCount} karar</span>}
            <span className="line-clamp-2 text-xs text-(--color-muted)">{asText(p.description)}</span>
          </button>
        </li>
      ))}
    </ul>
  );
}
