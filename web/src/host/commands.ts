// The typed command map: every command of the host's command table with its
// argument keys and kinds, and the plugin calls the page makes. `invokeCommand`
// is the typed form of the bridge's `invoke`. A test compares `commandTable`
// with the host's own list (tools/dump_commands), so a renamed command or
// argument fails there instead of in a user's window.
import { invoke, invokeRaw, listen, type HostEvent, type RawBody, type Unlisten } from "./bridge";

type Kind = "string" | "string?" | "bool" | "bool?" | "u32" | "string[]";
interface Row {
  mode: "sync" | "async";
  raw: boolean;
  args: Record<string, Kind>;
}

// Host command table (sorted by name, as the host lists it).
export const commandTable = {
  agy_open_login: { mode: "sync", raw: false, args: {} },
  agy_send: { mode: "sync", raw: false, args: { conv: "string", conversationId: "string?", model: "string", systemPrompt: "string", mcpUrl: "string", mcpToken: "string?", text: "string" } },
  agy_status: { mode: "async", raw: false, args: {} },
  agy_step_output: { mode: "sync", raw: false, args: { conversationId: "string", step: "u32" } },
  agy_stop: { mode: "async", raw: false, args: { conv: "string" } },
  agy_usage: { mode: "async", raw: false, args: {} },
  app_location: { mode: "sync", raw: false, args: {} },
  byo_interrupt: { mode: "sync", raw: false, args: { conv: "string" } },
  byo_open_login: { mode: "sync", raw: false, args: {} },
  byo_put_file: { mode: "sync", raw: true, args: {} },
  byo_send: { mode: "sync", raw: false, args: { conv: "string", text: "string" } },
  byo_start: { mode: "async", raw: false, args: { conv: "string", sessionId: "string", resume: "bool", model: "string", effort: "string?", systemPrompt: "string", mcpUrl: "string", mcpToken: "string?", webSearch: "bool" } },
  byo_status: { mode: "async", raw: false, args: {} },
  byo_stop: { mode: "async", raw: false, args: { conv: "string" } },
  classify_engine_error: { mode: "sync", raw: false, args: { engine: "string", text: "string" } },
  claude_models: { mode: "async", raw: false, args: {} },
  codex_models: { mode: "async", raw: false, args: {} },
  codex_open_login: { mode: "sync", raw: false, args: { user: "bool?" } },
  codex_rate_limits: { mode: "async", raw: false, args: {} },
  codex_send: { mode: "async", raw: false, args: { conv: "string", threadId: "string?", systemPrompt: "string", mcpUrl: "string", mcpToken: "string?", text: "string", model: "string?", effort: "string?" } },
  codex_status: { mode: "async", raw: false, args: {} },
  codex_stop: { mode: "async", raw: false, args: { conv: "string" } },
  connect_cli: { mode: "async", raw: false, args: { client: "string", repair: "bool?" } },
  connect_client_status: { mode: "async", raw: false, args: { client: "string", light: "bool?" } },
  connect_login: { mode: "async", raw: false, args: { client: "string" } },
  connect_reveal: { mode: "sync", raw: false, args: { client: "string" } },
  connect_status: { mode: "async", raw: false, args: { light: "bool?" } },
  connect_verify: { mode: "async", raw: false, args: { token: "string" } },
  cursor_open_login: { mode: "sync", raw: false, args: {} },
  cursor_send: { mode: "sync", raw: false, args: { conv: "string", chatId: "string?", model: "string?", systemPrompt: "string", mcpUrl: "string", mcpToken: "string?", text: "string" } },
  cursor_status: { mode: "async", raw: false, args: {} },
  cursor_stop: { mode: "async", raw: false, args: { conv: "string" } },
  cursor_tool_output: { mode: "sync", raw: false, args: { path: "string" } },
  doc_fetch: { mode: "async", raw: false, args: { url: "string" } },
  download_reveal: { mode: "async", raw: false, args: { path: "string" } },
  download_url: { mode: "async", raw: false, args: { url: "string", name: "string" } },
  grok_open_login: { mode: "sync", raw: false, args: {} },
  grok_send: { mode: "sync", raw: false, args: { conv: "string", sessionId: "string?", model: "string?", effort: "string?", systemPrompt: "string", mcpUrl: "string", mcpToken: "string?", text: "string" } },
  grok_status: { mode: "async", raw: false, args: {} },
  grok_stop: { mode: "async", raw: false, args: { conv: "string" } },
  grok_update: { mode: "async", raw: false, args: {} },
  local_conv_delete: { mode: "async", raw: false, args: { conv: "string", model: "string", sessionId: "string" } },
  local_data_present: { mode: "async", raw: false, args: {} },
  local_data_wipe: { mode: "async", raw: false, args: { convs: "string[]" } },
  opencode_open_login: { mode: "sync", raw: false, args: {} },
  opencode_send: { mode: "sync", raw: false, args: { conv: "string", sessionId: "string?", model: "string?", systemPrompt: "string", mcpUrl: "string", mcpToken: "string?", text: "string" } },
  opencode_status: { mode: "async", raw: false, args: {} },
  opencode_stop: { mode: "async", raw: false, args: { conv: "string" } },
  relaunch_app: { mode: "sync", raw: false, args: {} },
  save_download: { mode: "async", raw: true, args: {} },
  viewer_open: { mode: "async", raw: false, args: { url: "string", title: "string?" } },
} as const satisfies Record<string, Row>;

type KindType<K> = K extends "string"
  ? string
  : K extends "string?"
    ? string | null
    : K extends "bool"
      ? boolean
      : K extends "bool?"
        ? boolean | null
        : K extends "u32"
          ? number
          : K extends "string[]"
            ? string[]
            : never;

type Table = typeof commandTable;
type RequiredKeys<A> = { [K in keyof A]: A[K] extends `${string}?` ? never : K }[keyof A];
type OptionalKeys<A> = Exclude<keyof A, RequiredKeys<A>>;
type ArgsOf<A> = { [K in RequiredKeys<A>]: KindType<A[K]> } & { [K in OptionalKeys<A>]?: KindType<A[K]> };

// What the status and model commands answer. Keys are checked against the
// host's own serialisers (dump_commands --shapes); fields an engine adds of
// its own stay open through the index signature.
export interface EngineStatus {
  found: boolean;
  path: string | null;
  version: string | null;
  logged_in: boolean;
  error: string | null;
  [key: string]: unknown;
}
export interface ByoStatus extends EngineStatus {
  auth_method: string | null;
  email: string | null;
  subscription: string | null;
}
export interface ClaudeModel {
  id: string;
  label: string;
  description: string | null;
  efforts: string[];
}
export interface CodexModel {
  slug: string;
  name: string;
  description: string | null;
  default_effort: string | null;
  efforts: unknown[];
}

// What a conversation delete and a local data wipe did: paths removed
// (relative to the folder they were removed under) and things left, each
// with its reason (English, for the log).
export interface LocalDataReport {
  removed: string[];
  skipped: string[];
}

// Results of the commands the page reads; the rest answer `unknown`.
interface KnownResults {
  agy_status: EngineStatus;
  app_location: unknown;
  byo_status: ByoStatus;
  classify_engine_error: "session_missing" | "auth_expired" | "not_logged_in" | null;
  claude_models: ClaudeModel[];
  codex_models: CodexModel[];
  codex_status: EngineStatus;
  cursor_status: EngineStatus;
  grok_status: EngineStatus;
  local_conv_delete: LocalDataReport;
  local_data_present: boolean;
  local_data_wipe: LocalDataReport;
  opencode_status: EngineStatus;
  viewer_open: null;
}

// An engine's output line ({exited: false}) or its end ({exited: true}).
// Claude's session sends {conv, line, exited}; the per-turn engines add the
// final event's exit code and error excerpt.
export interface ClaudeEventPayload {
  conv: string;
  line: string | null;
  exited: boolean;
}
export interface TurnEventPayload extends ClaudeEventPayload {
  code: number | null;
  stderr: string | null;
}

// Every event the host sends the page, with its payload.
export interface HostEvents {
  "byo-event": ClaudeEventPayload;
  "codex-event": TurnEventPayload;
  "agy-event": TurnEventPayload;
  "cursor-event": TurnEventPayload;
  "grok-event": TurnEventPayload;
  "opencode-event": TurnEventPayload;
  "codex-rate-limits": Record<string, unknown>;
  "connect-step": { client: string; step: string };
  "zelt-download": Record<string, unknown>;
}

export function listenEvent<E extends keyof HostEvents>(event: E, handler: (payload: HostEvents[E]) => void): Promise<Unlisten> {
  return listen<HostEvents[E]>(event, (e: HostEvent<HostEvents[E]>) => handler(e.payload));
}

// Plugin calls of the window shell (not part of the command table).
interface PluginCommands {
  "plugin:opener|open_url": { args: { url: string; with?: string | null }; result: null };
  "plugin:notification|notify": { args: { options: { id: number; title: string; body: string } }; result: null };
  "plugin:app|version": { args: Record<string, never>; result: string };
}

export type Commands = {
  [C in keyof Table as Table[C]["raw"] extends true ? never : C]: {
    args: ArgsOf<Table[C]["args"]>;
    result: C extends keyof KnownResults ? KnownResults[C] : unknown;
  };
} & PluginCommands;

export type CommandName = keyof Commands;
export type RawCommandName = { [C in keyof Table]: Table[C]["raw"] extends true ? C : never }[keyof Table];

export function invokeCommand<C extends CommandName>(cmd: C, args: Commands[C]["args"]): Promise<Commands[C]["result"]> {
  return invoke<Commands[C]["result"]>(cmd, args as Record<string, unknown>);
}

export function invokeRawCommand<T = unknown>(cmd: RawCommandName, bytes: RawBody, headers?: Record<string, string>): Promise<T> {
  return invokeRaw<T>(cmd, bytes, headers);
}
