// Records of the chat: the messages of a conversation, the tool calls an
// answer made, and the stream records every producer of an answer emits
// (the service's chat and each local engine alike).

export interface PreviewCase {
  point_id?: number;
  collection?: string;
  daire?: string;
  esas_no?: string;
  karar_no?: string;
  tarih?: string;
  summary?: string;
  etiket?: string;
  [key: string]: unknown;
}

export interface DoctrineAlan {
  yazarlar?: string[];
  baslik?: string;
  kaynak?: string;
  tur?: string;
  tez_turu?: string;
  yil?: string | number;
}

export interface DoctrineItem {
  eser_id?: string;
  kunye?: string;
  alan?: DoctrineAlan;
  url?: string;
  sayfa?: number | string;
  [key: string]: unknown;
}

// A preview shown in the pane beside the chat. Only the fields the chat reads
// or writes are named; the pane owns the rest.
export interface PreviewRecord {
  type?: string;
  title?: string;
  point_id?: number;
  collection?: string;
  content?: string;
  cases?: PreviewCase[];
  items?: DoctrineItem[];
  okundu?: boolean;
  trimmed?: boolean;
  highlight?: string;
  toolName?: string;
  jobId?: string;
  modeLabel?: string;
  query?: string;
  daire?: string;
  esas_no?: string;
  karar_no?: string;
  tarih?: string;
  kisaltma?: string;
  madde_no?: string | number;
  [key: string]: unknown;
}

export interface ToolCallRecord {
  name: string;
  args: Record<string, unknown>;
  result_summary: string;
  preview?: PreviewRecord;
  hidden?: boolean;
}

export interface ToolActivity {
  name: string;
  callId?: string;
  args: Record<string, unknown>;
  status: "running" | "done";
  summary?: string;
  preview?: PreviewRecord;
}

export interface CitationCheckItem {
  no: string;
  status: string;
}

// The follow-up the backend proposes after an answer; its cards read it.
export type NextStep = Record<string, unknown>;

export interface ChatMessageRecord {
  id: string;
  role: "user" | "assistant";
  content: string;
  displayContent?: string;
  toolCalls?: ToolCallRecord[];
  createdAt?: string;
  retryText?: string;
  citationCheck?: CitationCheckItem[];
  nextStep?: NextStep;
  reportCard?: { jobId: string };
}

export interface ChatStreamEvent {
  type: string;
  id?: string;
  text?: string;
  name?: string;
  call_id?: string;
  args?: Record<string, unknown>;
  summary?: string;
  preview?: PreviewRecord;
  hidden?: boolean;
  items?: CitationCheckItem[];
  message?: string;
  messageId?: string;
  nextStep?: NextStep;
  reportCard?: { jobId: string };
}

export type StreamEventHandler = (event: ChatStreamEvent) => void;
