// The report assistant's backend calls. Answers stream as the main chat's
// server-sent records, read by the same stream reader.
import { cloud, hasCloud } from "../../../cloud";
import { apiBaseUrl } from "../../../config/settings";
import { chatHttpError } from "../../chat/chatApi";
import { BROKEN_STREAM_TEXT, readEventStream } from "../../chat/streamReader";
import type { ChatMessageRecord, StreamEventHandler } from "../../chat/types";

async function headers(): Promise<Record<string, string>> {
  const user = hasCloud() ? cloud().auth.currentUser() : null;
  if (!user) throw new Error("Not authenticated");
  return { "Content-Type": "application/json", Authorization: `Bearer ${await user.getIdToken()}` };
}

async function jsonOf(res: Response): Promise<unknown> {
  try {
    return await res.json();
  } catch {
    return {};
  }
}

export async function sendReportChatMessage(reportType: string, reportId: string, message: string, onEvent: StreamEventHandler, reset = false, signal?: AbortSignal): Promise<void> {
  const res = await fetch(`${apiBaseUrl}/report-chat/message`, { method: "POST", headers: await headers(), body: JSON.stringify({ reportType, reportId, message, reset }), signal });
  if (!res.ok) throw new Error(chatHttpError(res.status, await jsonOf(res)));
  if (!res.body) throw new Error("No response body");
  const ended = await readEventStream(res.body, onEvent, signal);
  if (!ended) onEvent({ type: "error", message: BROKEN_STREAM_TEXT });
}

export async function getReportChatMessages(reportType: string, reportId: string): Promise<ChatMessageRecord[]> {
  const q = new URLSearchParams({ reportType, reportId });
  const res = await fetch(`${apiBaseUrl}/report-chat/messages?${q}`, { headers: await headers() });
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  const body = (await jsonOf(res)) as { messages?: unknown };
  return Array.isArray(body.messages) ? (body.messages.filter((m) => m && typeof m === "object") as ChatMessageRecord[]) : [];
}

export async function resetReportChat(reportType: string, reportId: string): Promise<void> {
  const res = await fetch(`${apiBaseUrl}/report-chat/reset`, { method: "POST", headers: await headers(), body: JSON.stringify({ reportType, reportId }) });
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
}
