// One message of the chat. Rows are memoised: a streamed token changes only
// the streaming placeholder, never the messages already in the list.
import { ArrowClockwiseIcon, CheckIcon, CopyIcon, RobotIcon, UserIcon } from "@phosphor-icons/react";
import { memo, useEffect, useMemo, useRef, useState } from "react";

import { chatEnv } from "./chatEnv";
import { useChatStore } from "./chatStore";
import { MarkdownBody, type OpenCase } from "./MarkdownBody";
import { messageDisplayText } from "./messageText";
import { collectMessageSources } from "./sources";
import { ToolCallItem } from "./ToolCallRow";
import { ToolStepList, type ToolStep } from "./ToolStepList";
import type { ChatMessageRecord, PreviewRecord, ToolCallRecord } from "./types";

export interface ChatMessageProps {
  message: ChatMessageRecord;
  onConfirm?: (answer: string) => void;
  onRetry?: () => void;
  onOpenCase?: OpenCase;
  onOpenPreview?: (preview: PreviewRecord) => void;
  zelt?: boolean;
  showNextStep?: boolean;
  nextStepKey?: string;
}

const CLIENT_ID = /^(msg_\d+|user_\d+|streaming)$/;

// Ids the page gives a message before the service has stored it.
export function isClientMessageId(id: string): boolean {
  return CLIENT_ID.test(id);
}

function isResearchConfirmation(call: ToolCallRecord): boolean {
  return call.preview?.type === "research_confirmation";
}

function asStep(call: ToolCallRecord): ToolStep {
  return { name: call.name, args: call.args ?? {}, summary: call.result_summary, status: "done", preview: call.preview };
}

export function citationNotes(message: ChatMessageRecord): Array<{ tone: "amber" | "grey"; text: string }> {
  const items = message.citationCheck ?? [];
  const notes: Array<{ tone: "amber" | "grey"; text: string }> = [];
  const unverified = items.filter((item) => item.status === "dogrulanamadi").map((item) => item.no);
  const unsourced = items.filter((item) => item.status === "aracsiz_ama_korpusta_var").map((item) => item.no);
  if (unverified.length > 0) {
    notes.push({ tone: "amber", text: `Korpusta doğrulanamayan künye: ${unverified.join(", ")} — kullanmadan önce kontrol edin.` });
  }
  if (unsourced.length > 0) {
    notes.push({ tone: "grey", text: `Kaynak gösterilmeden anılan künye: ${unsourced.join(", ")} — metnini açıp teyit edin.` });
  }
  return notes;
}

function CopyButton({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      return;
    }
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), 2000);
  };
  return (
    <button type="button" className="zelt-copy" onClick={copy} title={copied ? "Kopyalandı" : "Kopyala"}>
      {copied ? <CheckIcon aria-hidden /> : <CopyIcon aria-hidden />}
      <span>{copied ? "Kopyalandı" : "Kopyala"}</span>
    </button>
  );
}

export const ChatMessage = memo(function ChatMessage({
  message,
  onConfirm,
  onRetry,
  onOpenCase,
  onOpenPreview,
  zelt = false,
  showNextStep = false,
  nextStepKey,
}: ChatMessageProps) {
  const isUser = message.role === "user";
  const calls = useMemo(
    () =>
      (message.toolCalls ?? []).filter(
        (call) =>
          !call.hidden &&
          !(call.name === "create_research_job" && message.reportCard && call.preview?.jobId === message.reportCard.jobId),
      ),
    [message.toolCalls, message.reportCard],
  );
  // The same set for the same keys: the streaming answer is a new message
  // every frame, and a new set would render every finished markdown block
  // of it again.
  const sourceKeyText = useMemo(() => {
    if (!zelt || isUser) return null;
    return collectMessageSources(message)
      .filter((s) => s.num !== undefined)
      .map((s) => s.key)
      .join("\u0000");
  }, [zelt, isUser, message]);
  const sourceKeys = useMemo(
    () => (sourceKeyText === null ? undefined : new Set(sourceKeyText === "" ? [] : sourceKeyText.split("\u0000"))),
    [sourceKeyText],
  );

  const steps = zelt ? calls.filter((call) => !isResearchConfirmation(call)).map(asStep) : [];
  const items = zelt ? calls.filter(isResearchConfirmation) : calls;
  const env = chatEnv();
  const storedId = isClientMessageId(message.id) ? undefined : message.id;
  const notes = isUser ? [] : citationNotes(message);

  let card = null;
  if (message.reportCard && env.ReportJobCard) {
    const restartable = showNextStep && message.nextStep?.type !== "dilekce";
    const restart = restartable
      ? () => {
          const chat = useChatStore.getState();
          env.resetNextStep(chat.conversationId, nextStepKey ?? message.id);
          chat.setReportCard(message.id, null);
        }
      : undefined;
    card = <env.ReportJobCard jobId={message.reportCard.jobId} onYenidenBaslat={restart} />;
  } else if (!message.reportCard && showNextStep && message.nextStep && env.NextStepCard) {
    card = <env.NextStepCard step={message.nextStep} stepKey={nextStepKey ?? message.id} messageId={storedId} />;
  }

  return (
    <div className={`zelt-message zelt-message-${message.role}`} data-message-id={message.id}>
      <div className="zelt-avatar" aria-hidden>
        {isUser ? <UserIcon /> : <RobotIcon />}
      </div>
      <div className="zelt-message-main">
        {steps.length > 0 && <ToolStepList adimlar={steps} canli={false} onOpenPreview={onOpenPreview} />}
        {items.map((call, index) => (
          <ToolCallItem
            key={index}
            name={call.name}
            args={call.args ?? {}}
            summary={call.result_summary}
            status="done"
            preview={call.preview}
            onConfirm={onConfirm}
            onOpenPreview={onOpenPreview}
          />
        ))}
        {isUser ? (
          <div className="zelt-user-bubble">{messageDisplayText(message)}</div>
        ) : message.content ? (
          <div className="zelt-answer">
            <MarkdownBody
              content={message.content}
              toolCalls={message.toolCalls}
              onOpenCase={onOpenCase}
              zelt={zelt}
              sourceKeys={sourceKeys}
            />
            {message.id !== "streaming" && <CopyButton text={message.content} />}
          </div>
        ) : null}
        {notes.map((note) => (
          <p key={note.tone} className={`zelt-cite-note zelt-cite-note-${note.tone}`}>
            {note.text}
          </p>
        ))}
        {card}
        {message.retryText && onRetry && (
          <button type="button" className="zelt-retry" onClick={onRetry}>
            <ArrowClockwiseIcon aria-hidden /> Tekrar dene
          </button>
        )}
      </div>
    </div>
  );
});
