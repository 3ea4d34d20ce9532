import { journalPlatformBaseUrl } from "../../config/settings";

// Literature sources carry their article file as a root-relative path on the
// journal platform, a protocol-relative address or a full address.
export function resolveJournalUrl(url: string | null | undefined): string {
  if (!url) return "";
  const t = url.trim();
  if (t === "" || t === "#") return url;
  if (t.startsWith("//")) return "https:" + t;
  if (t.startsWith("/")) return journalPlatformBaseUrl + t;
  return url;
}
