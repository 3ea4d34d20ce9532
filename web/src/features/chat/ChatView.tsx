// The chat surface: the welcome state with the composer and continue tiles,
// or the message list with the answer being streamed and the composer below.
//
// Rendering cost: the list selects only the message array, and rows are
// memoised with stable callbacks, so a streamed token re-renders the
// streaming part alone; the scroll-to-bottom follows the store through a
// subscription rather than through renders of the whole view.
import { CircleNotchIcon } from "@phosphor-icons/react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";

import "./chat.css";
import { AttachCaseFileButton } from "./AttachCaseFileButton";
import { BoundReportChip, ContinueTiles, LoadOlderButton, WelcomeHeading } from "./ChatChrome";
import { ChatComposer } from "./ChatComposer";
import { chatEnv } from "./chatEnv";
import { useChatStore } from "./chatStore";
import { ChatMessage, isClientMessageId } from "./ChatMessage";
import { useAttachedFileStore, useBoundReportStore } from "./contextStores";
import { openConversation } from "./conversations";
import { retryLastAnswer, sendChatText, sendConfirmation } from "./sendMessage";
import { ToolCallItem } from "./ToolCallRow";
import { ToolStepList } from "./ToolStepList";
import type { ChatMessageRecord, ToolActivity } from "./types";

export interface ChatViewProps {
  zelt?: boolean;
  displayName?: string;
}

const openCase = (pointId: number, collection?: string) => useChatStore.getState().openCaseById(pointId, collection);
const queueConfirm = (answer: string) => useChatStore.getState().queueConfirm(answer);
const stop = () => useChatStore.getState().stopStreaming();
const STICK_DISTANCE = 120;

interface Actions {
  send: (text: string) => void;
  confirm: (answer: string) => void;
  retry: () => void;
}

function MessageList({ zelt, actions }: { zelt: boolean; actions: Actions }) {
  const messages = useChatStore((s) => s.messages);
  const streaming = useChatStore((s) => s.isStreaming);
  const lastIndex = messages.length - 1;
  return (
    <>
      {messages.map((message, index) => {
        const last = index === lastIndex;
        return (
          <ChatMessage
            key={message.id}
            message={message}
            zelt={zelt}
            showNextStep={last && zelt && !streaming}
            nextStepKey={stepKeyOf(message, index)}
            onConfirm={last ? actions.confirm : undefined}
            onRetry={last && !streaming ? actions.retry : undefined}
            onOpenCase={openCase}
          />
        );
      })}
    </>
  );
}

// A proposal's memory is keyed by its message's stored id; the index, which
// shifts when older messages load above it, serves only a message that has
// no stored id yet.
export function stepKeyOf(message: ChatMessageRecord, index: number): string {
  return isClientMessageId(message.id) ? String(index) : message.id;
}

const isConfirmation = (tool: ToolActivity) => tool.preview?.type === "research_confirmation";

// The streamed text as of the last animation frame: the tokens of one frame
// cost one render, however many arrive, and that render runs inside the
// frame, so the frame paints it. Left to React's scheduler it would wait for
// a task after the frame, and in the desktop window (WebKitGTK) tasks wait
// behind frames and the host's deliveries while an answer streams: the text
// reached the DOM three to five frames late.
function useStreamingTextPerFrame(): string {
  const [text, setText] = useState(() => useChatStore.getState().streamingText);
  useEffect(() => {
    let frame = 0;
    const unsubscribe = useChatStore.subscribe((s, prev) => {
      if (s.streamingText === prev.streamingText || frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        flushSync(() => setText(useChatStore.getState().streamingText));
      });
    });
    setText(useChatStore.getState().streamingText);
    return () => {
      unsubscribe();
      cancelAnimationFrame(frame);
    };
  }, []);
  return text;
}

function StreamingAnswer({ zelt }: { zelt: boolean }) {
  const streaming = useChatStore((s) => s.isStreaming);
  const text = useStreamingTextPerFrame();
  const tools = useChatStore((s) => s.activeTools);
  const placeholder = useMemo<ChatMessageRecord>(() => ({ id: "streaming", role: "assistant", content: text }), [text]);
  if (!streaming) return null;
  const steps = zelt ? tools.filter((tool) => !isConfirmation(tool)) : [];
  const items = zelt ? tools.filter(isConfirmation) : tools;
  const idle = tools.every((tool) => tool.status === "done");
  return (
    <>
      {zelt && <ToolStepList adimlar={steps} canli />}
      {items.map((tool, index) => (
        <ToolCallItem
          key={tool.callId ?? `${tool.name}:${index}`}
          name={tool.name}
          args={tool.args}
          summary={tool.summary}
          status={tool.status}
          preview={tool.preview}
          onConfirm={queueConfirm}
        />
      ))}
      {text ? (
        <ChatMessage message={placeholder} zelt={zelt} onOpenCase={openCase} />
      ) : idle ? (
        <div className="zelt-thinking" role="status">
          <CircleNotchIcon className="zelt-spin" aria-hidden /> Düşünüyor...
        </div>
      ) : null}
    </>
  );
}

function Toolbar() {
  return (
    <>
      <AttachCaseFileButton />
      <BoundReportChip />
    </>
  );
}

function EnginePickerSlot() {
  const Picker = chatEnv().EnginePicker;
  return Picker ? <Picker /> : null;
}

export function ChatView({ zelt = false }: ChatViewProps) {
  const hasContent = useChatStore((s) => s.messages.length > 0 || s.isStreaming);
  const streaming = useChatStore((s) => s.isStreaming);
  const readyConfirm = useChatStore((s) => s.readyConfirm);
  const conversationId = useChatStore((s) => s.conversationId);
  const scroller = useRef<HTMLDivElement>(null);
  const stick = useRef(true);

  const actions = useMemo<Actions>(() => {
    const options = { zelt, beforeStart: () => void (stick.current = true) };
    return {
      send: (text) => void sendChatText(text, options),
      confirm: (answer) => sendConfirmation(answer, options),
      retry: () => retryLastAnswer(options),
    };
  }, [zelt]);

  useEffect(() => {
    void useChatStore.getState().loadPersistedConversation();
  }, []);

  useEffect(() => {
    useAttachedFileStore.getState().sohbetDegisti(conversationId);
    useBoundReportStore.getState().sohbetDegisti(conversationId);
  }, [conversationId]);

  // A confirmation clicked during the answer goes out once the answer ended.
  useEffect(() => {
    if (streaming || !readyConfirm) return;
    const answer = useChatStore.getState().takeReadyConfirm();
    if (answer) actions.send(answer);
  }, [streaming, readyConfirm, actions]);

  useEffect(
    () =>
    {
      // One scroll per frame, after that frame's text is on the screen.
      let frame = 0;
      const unsubscribe = useChatStore.subscribe((s, prev) => {
        if (s.messages === prev.messages && s.streamingText === prev.streamingText && s.activeTools === prev.activeTools) return;
        if (!stick.current || frame) return;
        frame = requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            frame = 0;
            const el = scroller.current;
            if (el && stick.current) el.scrollTo({ top: el.scrollHeight, behavior: "smooth" });
          }),
        );
      });
      return () => {
        unsubscribe();
        cancelAnimationFrame(frame);
      };
    },
    [],
  );

  const onScroll = useCallback(() => {
    const el = scroller.current;
    if (el) stick.current = el.scrollHeight - el.scrollTop - el.clientHeight <= STICK_DISTANCE;
  }, []);

  if (!hasContent) {
    return (
      <div className="zelt-chat-bg zelt-chat-empty" data-zelt={zelt}>
        <div className="zelt-chat-welcome">
          <WelcomeHeading />
          <div className="zelt-chat-welcome-composer">
            <ChatComposer
              onSend={actions.send}
              placeholder="Hukuki sorunuzu yazın; dosya da bırakabilirsiniz…"
              toolbar={<Toolbar />}
            />
            <EnginePickerSlot />
          </div>
          <ContinueTiles onOpenConversation={(id) => void openConversation(id)} />
        </div>
      </div>
    );
  }

  return (
    <div className="zelt-chat-bg zelt-chat" data-zelt={zelt}>
      <div className="zelt-chat-scroll" ref={scroller} onScroll={onScroll}>
        <div className={zelt ? "zelt-chat-column zelt-chat-column-desktop" : "zelt-chat-column"}>
          <LoadOlderButton />
          <MessageList zelt={zelt} actions={actions} />
          <StreamingAnswer zelt={zelt} />
        </div>
      </div>
      <div className={zelt ? "zelt-chat-footer zelt-chat-column-desktop" : "zelt-chat-footer"}>
        <ChatComposer onSend={actions.send} disabled={streaming} streaming={streaming} onStop={stop} toolbar={<Toolbar />} />
        <EnginePickerSlot />
      </div>
    </div>
  );
}
