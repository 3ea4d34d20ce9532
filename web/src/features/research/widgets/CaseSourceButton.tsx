// "Kaynakta gör": a decision's page on its official portal, opened outside
// the app.
import { openExternalUrl } from "../../../services/opener";

function hostOf(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return "";
  }
}

export function CaseSourceButton({ sourceUrl, size = "sm" }: { sourceUrl?: string | null; size?: "sm" | "md" }) {
  if (!sourceUrl || !/^https?:\/\//i.test(sourceUrl)) return null;
  const open = (e: React.MouseEvent) => {
    e.preventDefault();
    openExternalUrl(sourceUrl).catch(() => window.open(sourceUrl, "_blank", "noopener,noreferrer"));
  };
  return (
    <a
      href={sourceUrl}
      target="_blank"
      rel="noopener noreferrer"
      onClick={open}
      title={`Kararı resmî kaynağında aç (${hostOf(sourceUrl)})`}
      className={`inline-flex items-center gap-1 rounded-lg border border-(--color-border) ${size === "md" ? "px-3 py-1.5 text-sm" : "px-2 py-0.5 text-xs"}`}
      data-source-link
    >
      Kaynakta gör ↗
    </a>
  );
}
