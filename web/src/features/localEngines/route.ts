// Where a chat message goes: the service, or the local engine a staff
// account picked. A conversation that moves between engines (or between the
// service and an engine) starts anew on the target with a written transcript
// of what was said, and the hand-over map remembers the link.
//
// This module is light: the runners and parsers load only when a turn
// actually runs locally, so other accounts never download them.
import { cloud, hasCloud } from "../../cloud";
import { staffEmails } from "../../config/settings";
import { STORAGE_KEY, useChatStore } from "../chat/chatStore";
import type { StreamEventHandler } from "../chat/types";
import { useClaudeModelStore } from "./choices";
import { engineOfChoice, useModelChoiceStore } from "./engineChoice";
import { engineOfRecord, findLocalConversation, isLocalConversationId, recordHandoff, type EngineId } from "./store";

export const TRANSCRIPT_ITEM_CHARS = 4_000;
export const TRANSCRIPT_TOTAL_CHARS = 24_000;
export const HANDOVER_NOTE = "Bu sohbet başka bir yapay zekâ motoruyla başladı; yukarıdaki mesaj, aşağıdaki önceki konuşmanın devamıdır.";
export const RESTORED_NOTE = "Bu sohbet başka bir cihazda ya da önceki bir oturumda başladı; yukarıdaki mesaj, aşağıdaki önceki konuşmanın devamıdır.";

export interface SelectedEngine {
  engine: EngineId;
  model?: string;
  effort?: string | null;
}

export interface Prepared {
  message: string;
  conversationId: string | null;
  onEvent: StreamEventHandler;
}

export interface RoutedMessage extends Prepared {
  local?: Promise<{ conversationId: string }>;
}

function isStaff(): boolean {
  const email = hasCloud() ? cloud().auth.currentUser()?.email : null;
  return typeof email === "string" && staffEmails.includes(email);
}

export function selectedLocalEngine(): SelectedEngine | null {
  if (!isStaff()) return null;
  const engine = engineOfChoice(useModelChoiceStore.getState().choice);
  if (!engine) return null;
  if (engine !== "claude") return { engine };
  const { model, effort } = useClaudeModelStore.getState();
  return { engine, model: model ?? "sonnet", effort };
}

// The conversation so far as "Kullanıcı: …" / "Asistan: …" paragraphs,
// newest kept first within the limits, oldest first in the text.
export function buildTranscript(currentText: string): string {
  const messages = [...useChatStore.getState().messages];
  const last = messages[messages.length - 1];
  if (last && last.role === "user" && String(last.content ?? "").trim() === currentText.trim()) messages.pop();
  const lines: string[] = [];
  let total = 0;
  for (let i = messages.length - 1; i >= 0; i--) {
    let content = String(messages[i].content ?? "").trim();
    if (!content) continue;
    if (content.length > TRANSCRIPT_ITEM_CHARS) content = `${content.slice(0, TRANSCRIPT_ITEM_CHARS)} […]`;
    const line = `${messages[i].role === "user" ? "Kullanıcı" : "Asistan"}: ${content}`;
    if (total + line.length > TRANSCRIPT_TOTAL_CHARS) break;
    total += line.length;
    lines.push(line);
  }
  return lines.reverse().join("\n\n");
}

export function wrapWithTranscript(message: string, transcript: string, note: string): string {
  if (!transcript) return message;
  return `${message}\n\n(${note})\n<onceki_konusma>\n${transcript}\n</onceki_konusma>`;
}

function currentEngineOf(conversationId: string): EngineId | "server" {
  if (!isLocalConversationId(conversationId)) return "server";
  return engineOfRecord(findLocalConversation(conversationId));
}

export function prepareHandover(message: string, conversationId: string | null, onEvent: StreamEventHandler, selected = selectedLocalEngine()): Prepared {
  if (!conversationId) return { message, conversationId, onEvent };
  const target = selected?.engine ?? "server";
  if (currentEngineOf(conversationId) === target) return { message, conversationId, onEvent };
  const from = conversationId;
  const wrapped: StreamEventHandler = (event) => {
    if (event.type === "conversation_id" && event.id) {
      recordHandoff(from, event.id);
      useChatStore.getState().setConversationId(event.id);
      try {
        window.sessionStorage.setItem(STORAGE_KEY, event.id);
      } catch {
        // Storage unavailable: the reload simply starts anew.
      }
    }
    onEvent(event);
  };
  return { message: wrapWithTranscript(message, buildTranscript(message), HANDOVER_NOTE), conversationId: null, onEvent: wrapped };
}

type StaffPart = typeof import("./staff/turn");
let staffPart: Promise<StaffPart> | null = null;
export function loadStaffPart(): Promise<StaffPart> {
  staffPart ??= import("./staff/turn");
  return staffPart;
}

export function routeToLocalEngine(message: string, conversationId: string | null, onEvent: StreamEventHandler, signal?: AbortSignal): RoutedMessage {
  const selected = selectedLocalEngine();
  const prepared = prepareHandover(message, conversationId, onEvent, selected);
  if (!selected) return prepared;
  const local = loadStaffPart().then((m) => m.runLocalTurn(selected, prepared, message, signal));
  return { ...prepared, local };
}
