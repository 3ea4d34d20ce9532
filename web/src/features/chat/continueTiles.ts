// The empty chat's "Kaldığın yerden" tiles: the newest document analysis,
// the last in-app document tab, then the newest conversations, three at
// most.
import { conversationTitle } from "./localEngines";

export interface AnalysisEntry {
  id: string;
  title?: string;
  userIntent?: string;
  belge_ozeti?: string;
  belge_turu?: string;
  petitionText?: unknown;
  synthesisReport?: unknown;
  topics?: Array<{ research?: { status?: string } | null }>;
}

export interface DocTabEntry {
  id: string;
  title: string;
  lastPage?: number | string | null;
}

export interface ConversationEntry {
  id: string;
  title?: string;
  lastMessage?: string;
}

export interface ContinueInputs {
  analysis: AnalysisEntry | null;
  docTab: DocTabEntry | null;
  conversations: ConversationEntry[];
}

export type TileAction =
  | { kind: "navigate"; path: string }
  | { kind: "tab"; id: string }
  | { kind: "conversation"; id: string };

export interface Tile {
  key: string;
  kicker: string;
  color: string;
  title: string;
  action: TileAction;
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null && value !== "";
}

export function analysisBadge(analysis: AnalysisEntry): { label: string; color: string } {
  if (present(analysis.petitionText)) return { label: "dilekçe hazır", color: "#3f9d5f" };
  if (present(analysis.synthesisReport)) return { label: "sentez hazır", color: "#4a8fe0" };
  const topics = Array.isArray(analysis.topics) ? analysis.topics : [];
  const done = topics.filter((topic) => topic?.research?.status === "completed").length;
  if (done > 0) return { label: `${done}/${topics.length} konu raporu`, color: "#c9922e" };
  if (topics.length > 0) return { label: `${topics.length} konu`, color: "#a8a39a" };
  return { label: "analiz edildi", color: "#a8a39a" };
}

export function continueTiles({ analysis, docTab, conversations }: ContinueInputs): Tile[] {
  const tiles: Tile[] = [];
  if (analysis) {
    const badge = analysisBadge(analysis);
    tiles.push({
      key: `dava:${analysis.id}`,
      kicker: `Dosya · ${badge.label}`,
      color: badge.color,
      title:
        analysis.title || analysis.userIntent?.trim() || analysis.belge_ozeti || analysis.belge_turu || "Dosya",
      action: { kind: "navigate", path: `/dashboard/dava/${encodeURIComponent(analysis.id)}` },
    });
  }
  if (docTab) {
    tiles.push({
      key: `tab:${docTab.id}`,
      kicker: present(docTab.lastPage) ? `Belge · PDF s. ${docTab.lastPage}` : "Belge",
      color: "#8a5cb0",
      title: docTab.title,
      action: { kind: "tab", id: docTab.id },
    });
  }
  for (const entry of conversations) {
    if (tiles.length >= 3) break;
    tiles.push({
      key: `chat:${entry.id}`,
      kicker: "Sohbet",
      color: "var(--zelt-label)",
      title: conversationTitle(entry),
      action: { kind: "conversation", id: entry.id },
    });
  }
  return tiles.slice(0, 3);
}
