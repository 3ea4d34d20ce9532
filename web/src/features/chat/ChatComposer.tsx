// The message box with its send and stop button. Enter sends, Shift+Enter
// starts a new line; the box grows with its text up to 160 px. Text quoted
// elsewhere in the page arrives through the window event "zelt:insert".
import { ArrowUpIcon, StopIcon } from "@phosphor-icons/react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";

export const INSERT_EVENT = "zelt:insert";
const MAX_HEIGHT = 160;

export interface ChatComposerProps {
  onSend: (text: string) => void;
  disabled?: boolean;
  placeholder?: string;
  onStop?: () => void;
  streaming?: boolean;
  toolbar?: ReactNode;
}

// The box's text after an insertion: appended after one blank line when
// the box holds text, else the inserted text alone.
export function insertedText(current: string, inserted: string): string {
  return current.trim() ? `${current.trimEnd()}\n\n${inserted}` : inserted;
}

export function ChatComposer({
  onSend,
  disabled = false,
  placeholder = "Sorunuzu yazın...",
  onStop,
  streaming = false,
  toolbar,
}: ChatComposerProps) {
  const [text, setText] = useState("");
  const box = useRef<HTMLTextAreaElement>(null);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, MAX_HEIGHT)}px`;
    el.style.overflowY = el.scrollHeight > MAX_HEIGHT ? "auto" : "hidden";
  }, [text]);

  useEffect(() => {
    const onInsert = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      if (typeof detail !== "string") return;
      setText((current) => insertedText(current, detail));
      box.current?.focus();
    };
    window.addEventListener(INSERT_EVENT, onInsert);
    return () => window.removeEventListener(INSERT_EVENT, onInsert);
  }, []);

  const send = useCallback(() => {
    const trimmed = text.trim();
    if (!trimmed || disabled) return;
    onSend(trimmed);
    setText("");
  }, [text, disabled, onSend]);

  const stopping = streaming && onStop;
  const button = stopping ? (
    <button type="button" className="zelt-send zelt-stop" title="Yanıtı durdur" aria-label="Yanıtı durdur" onClick={onStop}>
      <StopIcon weight="fill" aria-hidden />
    </button>
  ) : (
    <button
      type="button"
      className="zelt-send"
      aria-label="Gönder"
      title="Gönder"
      disabled={disabled || !text.trim()}
      onClick={send}
    >
      <ArrowUpIcon weight="bold" aria-hidden />
    </button>
  );

  return (
    <div className={toolbar ? "zelt-composer zelt-composer-toolbar" : "zelt-composer"}>
      <textarea
        ref={box}
        rows={1}
        value={text}
        disabled={disabled}
        placeholder={placeholder}
        aria-label={placeholder}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
            event.preventDefault();
            send();
          }
        }}
      />
      {toolbar ? (
        <div className="zelt-composer-row">
          <div className="zelt-composer-tools">{toolbar}</div>
          {button}
        </div>
      ) : (
        <div className="zelt-composer-corner">{button}</div>
      )}
    </div>
  );
}
