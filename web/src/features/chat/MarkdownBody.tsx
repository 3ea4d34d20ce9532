// An assistant answer as GitHub-flavoured markdown. Raw HTML in the answer
// is never rendered. Links the answer carries are of three kinds: decision
// links into the preview pane ("#case:"), doctrine citation groups
// ("#dcite:"), and outside web addresses, which open in the system browser.
// Anything else is shown as plain text, so model output cannot navigate the
// application's own window.
import { ArrowUpRightIcon } from "@phosphor-icons/react";
import { Fragment, memo, useMemo, type MouseEvent, type ReactNode } from "react";
import ReactMarkdown, { type Components } from "react-markdown";

import { citationTarget, linkTitle } from "../../boot/links";
import { chatEnv } from "./chatEnv";
import { useChatStore } from "./chatStore";
import { isWebAddress, linkDecisionNumbers, linkDoctrineCitations, parseCaseHref, parseDciteHref } from "./citationLinks";
import { gfmPlugins } from "./markdownGfm";
import { splitMarkdownBlocks } from "./markdownBlocks";
import { replaceLatexArrows } from "./messageText";
import type { ToolCallRecord } from "./types";

export type OpenCase = (pointId: number, collection?: string) => Promise<boolean>;

interface MarkdownBodyProps {
  content: string;
  toolCalls?: ToolCallRecord[];
  onOpenCase?: OpenCase;
  zelt?: boolean;
  // Keys of the decisions among the message's numbered sources.
  sourceKeys?: ReadonlySet<string>;
}

function portalDecisionNumber(href: string): number | null {
  const host = chatEnv().caseLawPortalHost;
  if (!host || !href.includes(host)) return null;
  const match = /\/ictihat\/(\d+)/.exec(href);
  return match ? Number(match[1]) : null;
}

function CaseLink({
  collection,
  pointId,
  ok,
  hotKey,
  onOpenCase,
  children,
}: {
  collection: string;
  pointId: number;
  ok: boolean;
  hotKey: string | null;
  onOpenCase: OpenCase;
  children: ReactNode;
}) {
  // A narrow selector: only the links of the hot decision re-render.
  const hot = useChatStore((s) => hotKey !== null && s.hotSource === hotKey);
  const hover = hotKey
    ? {
        onMouseEnter: () => useChatStore.getState().setHotSource(hotKey),
        onMouseLeave: () => {
          if (useChatStore.getState().hotSource === hotKey) useChatStore.getState().setHotSource(null);
        },
      }
    : {};
  return (
    <a
      href="#"
      className="zelt-case-link"
      data-hot={hot || undefined}
      title="Kararı sağ panelde aç"
      onClick={(event) => {
        event.preventDefault();
        void onOpenCase(pointId, collection);
      }}
      {...hover}
    >
      {children}
      {ok && <ArrowUpRightIcon className="zelt-case-mark" aria-hidden />}
    </a>
  );
}

function DoctrineCite({ href, children }: { href: string; children: ReactNode }) {
  const entries = parseDciteHref(href);
  if (entries.length === 0) return <>{children}</>;
  return (
    <span className="academic-cite">
      (
      {entries.map((entry, index) => (
        <span key={index}>
          {index > 0 && "; "}
          {entry.u ? (
            <a
              href={entry.u}
              className="academic-cite-link"
              title="Kaynağı aç"
              target="_blank"
              rel="noopener noreferrer"
              onClick={(event) => {
                event.preventDefault();
                const { title, page } = citationTarget(entry.t);
                chatEnv().openExternal(entry.u!, title, page);
              }}
            >
              {entry.t}
            </a>
          ) : (
            entry.t
          )}
        </span>
      ))}
      )
    </span>
  );
}

// One top-level block: a block whose text and links did not change is not
// parsed or rendered again while the answer streams on below it.
const MarkdownBlock = memo(function MarkdownBlock({ text, components }: { text: string; components: Components }) {
  return (
    <ReactMarkdown remarkPlugins={gfmPlugins(text)} components={components} skipHtml>
      {text}
    </ReactMarkdown>
  );
});

export const MarkdownBody = memo(function MarkdownBody({ content, toolCalls, onOpenCase, zelt, sourceKeys }: MarkdownBodyProps) {
  const blocks = useMemo(() => {
    const arrows = replaceLatexArrows(content);
    return splitMarkdownBlocks(onOpenCase ? linkDoctrineCitations(linkDecisionNumbers(arrows, toolCalls), toolCalls) : arrows);
  }, [content, toolCalls, onOpenCase]);

  const components = useMemo<Components>(
    () => ({
      a({ href, children }) {
        const target = href ?? "";
        if (target.startsWith("#dcite:")) return <DoctrineCite href={target}>{children}</DoctrineCite>;
        if (target.startsWith("#case:")) {
          const parsed = parseCaseHref(target);
          if (!parsed || !onOpenCase) return <>{children}</>;
          const key = `${parsed.collection}:${parsed.pointId}`;
          return (
            <CaseLink {...parsed} hotKey={zelt && sourceKeys?.has(key) ? key : null} onOpenCase={onOpenCase}>
              {children}
            </CaseLink>
          );
        }
        if (!isWebAddress(target)) return <>{children}</>;
        const portalNumber = portalDecisionNumber(target);
        const open = async (event: MouseEvent) => {
          event.preventDefault();
          // Read before waiting: the event is done with after the await.
          const title = linkTitle((event.currentTarget as Element).textContent?.trim() ?? "");
          if (portalNumber !== null && onOpenCase && (await onOpenCase(portalNumber).catch(() => false))) return;
          chatEnv().openExternal(target, title);
        };
        return (
          <a href={target} target="_blank" rel="noopener noreferrer" onClick={open}>
            {children}
          </a>
        );
      },
      table({ children }) {
        return (
          <div className="zelt-table-frame">
            <table>{children}</table>
          </div>
        );
      },
    }),
    [onOpenCase, zelt, sourceKeys],
  );

  return (
    <div className={zelt ? "zelt-prose zelt-prose-desktop" : "zelt-prose zelt-prose-compact"} lang="tr">
      {blocks.map((block, index) => (
        // The line break between blocks is the one the whole text's
        // rendering puts between its top-level elements.
        <Fragment key={index}>
          {index > 0 && "\n"}
          <MarkdownBlock text={block} components={components} />
        </Fragment>
      ))}
    </div>
  );
});
