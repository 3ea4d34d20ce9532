// The doctrine report's sources column: the works used and the further
// reading suggested, each a link.
import { resolveJournalUrl as absoluteArticleUrl } from "../../readers/journalUrl";
import { scholarSearchUrl } from "../../../config/settings";
import { furtherReading, surnameKey } from "./reportText";

type Rec = Record<string, unknown>;
const s = (v: unknown) => (typeof v === "string" ? v : "");

function authorOf(a: Rec): string {
  const authors = Array.isArray(a.authors) ? a.authors.map(s).filter(Boolean) : [];
  if (authors.length === 0) return "Yazar";
  const name = s(a.eser_id) ? surnameKey(a) : authors[0].split(",")[0];
  return `${name}${authors.length > 1 ? " vd." : ""}`;
}

function Emphasis({ text }: { text: string }) {
  const parts = text.replace(/\. \.$/, ".").split(/(\*\*[^*]+\*\*|\*[^*]+\*)/);
  return (
    <>
      {parts.map((p, i) => (p.startsWith("**") ? <b key={i}>{p.slice(2, -2)}</b> : p.startsWith("*") && p.length > 2 ? <i key={i}>{p.slice(1, -1)}</i> : p))}
    </>
  );
}

const safeHref = (u: string) => (/^https?:\/\//i.test(u) ? u : undefined);

export function ArticleSources({ articles, answer }: { articles: Rec[]; answer: string }) {
  const suggestions = furtherReading(answer);
  return (
    <aside className="flex w-full flex-col gap-5 overflow-y-auto p-4 text-sm lg:w-[360px] lg:shrink-0" data-article-sources>
      <section>
        <h3 className="mb-2 font-medium">Kullanılan Kaynaklar ({articles.length})</h3>
        <ol className="flex list-none flex-col gap-2">
          {articles.map((a, i) => {
            const href = safeHref(s(a.url) || absoluteArticleUrl(s(a.pdf_url)));
            const title = s(a.title);
            return (
              <li key={i} className="text-xs leading-snug">
                <a href={href} target="_blank" rel="noopener noreferrer" className="text-(--color-accent)">
                  [{i + 1}]
                </a>{" "}
                {a.eser_tipi === "tez" && <span className="rounded bg-(--zelt-tile) px-1">Tez · YÖK</span>} {authorOf(a)}
                {s(a.date) && ` (${s(a.date).slice(0, 4)})`} - {title.length > 60 ? `${title.slice(0, 60)}...` : title}
              </li>
            );
          })}
        </ol>
      </section>
      {suggestions.length > 0 && (
        <section>
          <h3 className="font-medium">Ek Okuma Önerileri</h3>
          <p className="mb-2 text-xs text-(--zelt-label)">Kaynağa tıklayarak Google Scholar&apos;da arayabilirsiniz</p>
          <ul className="flex list-none flex-col gap-2">
            {suggestions.map((sg, i) => (
              <li key={i} className="text-xs">
                <a href={`${scholarSearchUrl}?${new URLSearchParams({ q: sg.title })}`} target="_blank" rel="noopener noreferrer" className="text-(--color-foreground) hover:underline">
                  <Emphasis text={sg.citation} />
                </a>
                {sg.note && <div className="text-(--zelt-label)">{sg.note}</div>}
              </li>
            ))}
          </ul>
        </section>
      )}
    </aside>
  );
}
