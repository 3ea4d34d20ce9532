// The staff-only part of the local-engine chat: one turn on the chosen
// engine. One runner drives every engine from a table (event name, stop
// command, parser, send arguments, exit error); Claude's session differs
// enough to have its own few steps in the same runner.
//
// A turn lives from the call to `finish`: it listens to the engine's event
// before sending, drops every event once the user stopped it, and stores the
// conversation record at each new session id and at the end.
import { mcpEndpointUrl } from "../../../config/settings";
import { invokeCommand, invokeRawCommand, listenEvent, type HostEvents, type TurnEventPayload } from "../../../host/commands";
import { useToastStore } from "../../../ui/toasts";
import type { ChatStreamEvent, StreamEventHandler } from "../../chat/types";
import { useAttachedFileStore } from "../../chat/contextStores";
import { attachCaseFile, NEW_CONVERSATION, useLocalAttachStore } from "../attach";
import { useClaudeModelStore } from "../choices";
import { antigravityErrorText, classifyEngineError, codexErrorText, cursorErrorText, EngineError, grokErrorText, setGrokOutdatedHandler } from "../messages";
import { ensureMcpToken } from "../mcpToken";
import { buildSystemPrompt } from "../prompt";
import { buildTranscript, RESTORED_NOTE, wrapWithTranscript, type Prepared, type SelectedEngine } from "../route";
import {
  findLocalConversation,
  isLocalConversationId,
  localTitleFrom,
  newLocalConversationId,
  TURN_ENGINES,
  upsertLocalConversation,
  type EngineId,
  type LocalConversation,
} from "../store";
import { useEngineIssueStore, useEngineUsageStore, type Usage } from "../usage";
import { createAntigravityParser } from "./parsers/agy";
import { createClaudeParser } from "./parsers/claude";
import { createCodexParser } from "./parsers/codex";
import { createCursorParser } from "./parsers/cursor";
import { createGrokParser } from "./parsers/grok";
import { createOpencodeParser } from "./parsers/opencode";
import { checkClaude, checkEngine, dropCachedStatus, type ModelChoice } from "./status";
import type { EngineParser, ParserCallbacks } from "./tools";

export const TOOL_LIMIT_NOTE = "\n\n_(Araç çağrısı sınırına ulaşıldı; cevap durduruldu.)_";
export const RETRY_NOTE = "Önceki oturum bulunamadı; konuşma yeniden aktarıldı. Yukarıdaki mesaj, aşağıdaki önceki konuşmanın devamıdır.";

type TurnEngine = Exclude<EngineId, "claude">;
type Runner = (message: string, conversationId: string | null, onEvent: StreamEventHandler, signal?: AbortSignal) => Promise<{ conversationId: string }>;

setGrokOutdatedHandler(() => {
  void invokeCommand("grok_update", {}).catch(() => {});
  dropCachedStatus("grok");
});

const abortError = () => new DOMException("Durduruldu", "AbortError");
const isAbort = (e: unknown) => (e instanceof DOMException || e instanceof Error) && e.name === "AbortError";
const asError = (e: unknown): Error => (e instanceof Error ? e : new Error(typeof e === "string" ? e : String(e)));
const nowIso = () => new Date().toISOString();

interface EngineRow {
  event: "codex-event" | "agy-event" | "cursor-event" | "grok-event" | "opencode-event";
  stop: "codex_stop" | "agy_stop" | "cursor_stop" | "grok_stop" | "opencode_stop";
  parser(emit: StreamEventHandler, cb: ParserCallbacks): EngineParser;
  session: "onThread" | "onConversation" | "onSession";
  usage(conv: string, u: Usage): void;
  send(a: { conv: string; sessionId: string | null; choice: ModelChoice; prompt: string; token: string | null; text: string }): Promise<unknown>;
  // The error of a process that ended while the turn still ran.
  exitError(code: number | null, stderr: string, parser: EngineParser): Error;
  // The engine's own "closing" state also stops an exit from counting.
  closingCounts: boolean;
}

function exitText(label: string, textOf: (t: string) => string) {
  return (code: number | null, stderr: string): Error => {
    if (stderr) return new EngineError(textOf(stderr), stderr);
    return new EngineError(`${label} beklenmedik biçimde kapandı${code !== 0 && code !== null ? ` (çıkış kodu ${code})` : ""}.`, stderr);
  };
}

const usage = () => useEngineUsageStore.getState();

const ENGINES: Record<TurnEngine, EngineRow> = {
  codex: {
    event: "codex-event",
    stop: "codex_stop",
    parser: createCodexParser,
    session: "onThread",
    usage: (c, u) => usage().addCodexUsage(c, u),
    send: (a) =>
      invokeCommand("codex_send", { conv: a.conv, threadId: a.sessionId, systemPrompt: a.prompt, mcpUrl: mcpEndpointUrl, mcpToken: a.token, text: a.text, model: a.choice.model, effort: a.choice.effort ?? null }),
    exitError: (_code, stderr, parser) => {
      const last = parser.lastError?.() ?? "";
      return new EngineError(codexErrorText(stderr || last), `${stderr}\n${last}`);
    },
    closingCounts: false,
  },
  agy: {
    event: "agy-event",
    stop: "agy_stop",
    parser: (emit, cb) =>
      createAntigravityParser(emit, { ...cb, fetchOutput: (conversationId: string, step: number) => invokeCommand("agy_step_output", { conversationId, step }).then((t) => (typeof t === "string" ? t : "")) }),
    session: "onConversation",
    usage: (c, u) => usage().addAgyUsage(c, u),
    send: (a) => invokeCommand("agy_send", { conv: a.conv, conversationId: a.sessionId, model: a.choice.model ?? "", systemPrompt: a.prompt, mcpUrl: mcpEndpointUrl, mcpToken: a.token, text: a.text }),
    exitError: exitText("Antigravity", antigravityErrorText),
    closingCounts: true,
  },
  cursor: {
    event: "cursor-event",
    stop: "cursor_stop",
    parser: (emit, cb) => createCursorParser(emit, { ...cb, fetchOutput: (path: string) => invokeCommand("cursor_tool_output", { path }).then((t) => (typeof t === "string" ? t : "")) }),
    session: "onSession",
    usage: (c, u) => usage().addCursorUsage(c, u),
    send: (a) => invokeCommand("cursor_send", { conv: a.conv, chatId: a.sessionId, model: a.choice.model, systemPrompt: a.prompt, mcpUrl: mcpEndpointUrl, mcpToken: a.token, text: a.text }),
    exitError: exitText("Cursor", cursorErrorText),
    closingCounts: true,
  },
  grok: {
    event: "grok-event",
    stop: "grok_stop",
    parser: createGrokParser,
    session: "onSession",
    usage: (c, u) => usage().addGrokUsage(c, u),
    send: (a) =>
      invokeCommand("grok_send", { conv: a.conv, sessionId: a.sessionId, model: a.choice.model, effort: a.choice.effort ?? null, systemPrompt: a.prompt, mcpUrl: mcpEndpointUrl, mcpToken: a.token, text: a.text }),
    exitError: exitText("Grok", grokErrorText),
    closingCounts: true,
  },
  opencode: {
    event: "opencode-event",
    stop: "opencode_stop",
    parser: createOpencodeParser,
    session: "onSession",
    usage: (c, u) => usage().addOpencodeUsage(c, u),
    send: (a) => invokeCommand("opencode_send", { conv: a.conv, sessionId: a.sessionId, model: a.choice.model, systemPrompt: a.prompt, mcpUrl: mcpEndpointUrl, mcpToken: a.token, text: a.text }),
    exitError: exitText("OpenCode", (t) => t),
    closingCounts: false,
  },
};

// Engines whose failing turn also drops the cached status.
const DROP_ON_FAILURE = new Set<EngineId>(["agy", "cursor", "grok"]);

function newRecord(message: string, model: string, extra: Partial<LocalConversation> = {}): LocalConversation {
  return { id: newLocalConversationId(), title: localTitleFrom(message), updatedAt: nowIso(), sessionId: "", started: false, model, ...extra };
}

// Pushed Codex limits: a later push replaces the windows and plan it
// carries and keeps the others.
let codexLimitsListening = false;
export function listenCodexLimits(): void {
  if (codexLimitsListening) return;
  codexLimitsListening = true;
  void listenEvent("codex-rate-limits", (p) => {
    const usage = useEngineUsageStore.getState();
    const before = (usage.codexLimits ?? {}) as Record<string, unknown>;
    const next = { ...before };
    for (const key of ["primary", "secondary", "plan_type"]) if (p && p[key] !== undefined && p[key] !== null) next[key] = p[key];
    usage.setCodexLimits(next);
  }).catch(() => {
    codexLimitsListening = false;
  });
}

interface TurnOptions {
  engine: EngineId;
  claude?: { model: string; effort: string | null };
}

// One turn on one engine. Claude's differences are marked where they are.
async function runTurn(opts: TurnOptions, message: string, conversationId: string | null, onEvent: StreamEventHandler, signal?: AbortSignal): Promise<{ conversationId: string }> {
  const { engine } = opts;
  const claude = engine === "claude";
  const row = claude ? null : ENGINES[engine as TurnEngine];

  // 1. Status and model.
  let choice: ModelChoice = { model: null };
  if (claude) await checkClaude();
  else choice = await checkEngine(engine as TurnEngine);

  // 2. The record.
  const existing = findLocalConversation(conversationId);
  let record: LocalConversation;
  if (claude) {
    const chosen = opts.claude!;
    if (existing && !(TURN_ENGINES as readonly string[]).includes(existing.model)) {
      record = existing;
      if (existing.model !== chosen.model || (existing.effort ?? null) !== chosen.effort) {
        record = { ...existing, model: chosen.model, effort: chosen.effort };
        upsertLocalConversation(record);
        await invokeCommand("byo_stop", { conv: record.id }).catch(() => {});
      }
    } else {
      record = newRecord(message, chosen.model, { sessionId: crypto.randomUUID(), effort: chosen.effort });
    }
  } else {
    record = existing && existing.model === engine ? existing : newRecord(message, engine);
  }
  const wasStarted = record.started;
  let sent = false;

  // 3. Announce the conversation; from here on a stop drops every event.
  onEvent({ type: "conversation_id", id: record.id });
  let aborted = false;
  const emit: StreamEventHandler = (e: ChatStreamEvent) => {
    if (!aborted) onEvent(e);
  };

  return new Promise((resolve, reject) => {
    let finished = false;
    let unlisten: (() => void) | null = null;
    let stopListening = false;
    const store = (changes: Partial<LocalConversation>) => {
      record = { ...record, ...changes };
      upsertLocalConversation(record);
    };
    // 4. Ends the turn once.
    const finish = (error?: unknown) => {
      if (finished) return;
      finished = true;
      stopListening = true;
      unlisten?.();
      const started = claude ? wasStarted || sent : record.sessionId !== "";
      store({ updatedAt: nowIso(), started });
      if (error !== undefined) reject(isAbort(error) ? error : asError(error));
      else resolve({ conversationId: record.id });
    };
    const stop = () => void invokeCommand(claude ? "byo_interrupt" : row!.stop, { conv: record.id }).catch(() => {});

    // 5. Codex's pushed rate limits.
    if (engine === "codex") listenCodexLimits();

    // 6. The parser.
    const onNewSession = (id: string, always = false) => {
      if (!id || (!always && id === record.sessionId)) return;
      store({ sessionId: id, started: true });
    };
    const callbacks: ParserCallbacks = {
      onFinish: (error) => {
        if (error && row && DROP_ON_FAILURE.has(engine)) dropCachedStatus(engine);
        finish(error);
      },
      onToolLimit: () => {
        stop();
        if (claude) return;
        emit({ type: "token", text: TOOL_LIMIT_NOTE });
        emit({ type: "done" });
        finish();
      },
      onUsage: (u) => row?.usage(record.id, u),
      onCost: (usd) => useEngineUsageStore.getState().addCost(record.id, usd),
      onError: () => dropCachedStatus(engine),
    };
    if (row) callbacks[row.session] = (id: string) => onNewSession(id, engine === "codex");
    const parser = claude ? createClaudeParser(emit, callbacks) : row!.parser(emit, callbacks);

    const fail = (e: unknown) => {
      if (engine === "codex" && !isAbort(e)) {
        const text = e instanceof Error ? e.message : String(e);
        return finish(new EngineError(codexErrorText(text), text));
      }
      finish(e);
    };

    void (async () => {
      try {
        // 7. Listen before sending.
        const un = await listenEvent(claude ? "byo-event" : row!.event, (p: HostEvents["byo-event"]) => {
          if (finished || stopListening || !p || p.conv !== record.id) return;
          if (!p.exited) {
            if (typeof p.line === "string") parser.onLine(p.line);
            return;
          }
          if (claude) {
            emit({ type: "done" });
            return finish(new Error("Claude Code beklenmedik biçimde kapandı."));
          }
          const t = p as TurnEventPayload;
          if (engine === "opencode") {
            if (t.code !== 0) dropCachedStatus(engine);
            return parser.end!({ code: t.code, stderr: t.stderr });
          }
          if (row!.closingCounts && parser.closing?.()) return;
          emit({ type: "done" });
          dropCachedStatus(engine);
          finish(row!.exitError(t.code, t.stderr ?? "", parser));
        });
        if (finished) return un();
        unlisten = un;
        // 8. A stop from the user.
        const onAbort = () => {
          if (finished) return;
          aborted = true;
          stop();
          finish(abortError());
        };
        if (signal?.aborted) return onAbort();
        signal?.addEventListener("abort", onAbort, { once: true });
        // 9. The case file, then the send.
        const token = (await ensureMcpToken()) ?? null;
        if (claude) {
          await invokeCommand("byo_start", {
            conv: record.id,
            sessionId: record.sessionId,
            resume: record.started,
            model: record.model,
            effort: record.effort ?? null,
            systemPrompt: buildSystemPrompt(useEngineUsageStore.getState().webSearch, new Date(), "claude"),
            mcpUrl: mcpEndpointUrl,
            mcpToken: token,
            webSearch: useEngineUsageStore.getState().webSearch,
          });
          const attached = await attachCaseFile(message, conversationId, async (name, bytes) =>
            String(await invokeRawCommand("byo_put_file", bytes, { "x-conv": record.id, "x-name": name })),
          );
          attached.commit(record.id);
          if (finished) return;
          // Counted as sent before the answer: the session's result line may
          // arrive before the command's reply.
          sent = true;
          try {
            await invokeCommand("byo_send", { conv: record.id, text: attached.message });
          } catch (e) {
            sent = false;
            throw e;
          }
          return;
        }
        const attached = await attachCaseFile(message, conversationId);
        attached.commit(record.id);
        if (finished) return;
        await row!.send({ conv: record.id, sessionId: record.sessionId || null, choice, prompt: buildSystemPrompt(false, new Date(), engine), token, text: attached.message });
      } catch (e) {
        fail(e);
      }
    })();
  });
}

const runner =
  (engine: TurnEngine): Runner =>
  (message, conversationId, onEvent, signal) =>
    runTurn({ engine }, message, conversationId, onEvent, signal);

export const runCodexTurn = runner("codex");
export const runAntigravityTurn = runner("agy");
export const runCursorTurn = runner("cursor");
export const runGrokTurn = runner("grok");
export const runOpencodeTurn = runner("opencode");
export function runClaudeTurn(message: string, conversationId: string | null, onEvent: StreamEventHandler, signal: AbortSignal | undefined, model: string, effort: string | null): Promise<{ conversationId: string }> {
  return runTurn({ engine: "claude", claude: { model, effort } }, message, conversationId, onEvent, signal);
}

// Runs the turn; an engine that no longer knows the stored session gets one
// more try on a fresh session with the whole conversation as transcript.
export async function runWithSessionRetry(engine: EngineId, run: Runner, prepared: Prepared, signal?: AbortSignal): Promise<{ conversationId: string }> {
  const record = isLocalConversationId(prepared.conversationId) ? findLocalConversation(prepared.conversationId) : null;
  const resumable = !!record?.started;
  const errors: string[] = [];
  const held: ChatStreamEvent[] = [];
  let answered = false;
  const sink: StreamEventHandler = (e) => {
    if (e.type === "error" && e.message) errors.push(e.message);
    if (e.type === "token" || e.type === "tool_start" || e.type === "tool_result") answered = true;
    if (resumable && (e.type === "done" || e.type === "error")) held.push(e);
    else prepared.onEvent(e);
  };
  let thrown: unknown;
  let result: { conversationId: string } | undefined;
  try {
    result = await run(prepared.message, prepared.conversationId, sink, signal);
  } catch (e) {
    thrown = e;
  }
  let kind: Awaited<ReturnType<typeof classifyEngineError>> = null;
  if (!signal?.aborted && !isAbort(thrown)) {
    const text = [...errors, ...(thrown !== undefined ? [thrown instanceof EngineError ? `${thrown.raw}\n${thrown.message}` : thrown instanceof Error ? thrown.message : String(thrown)] : [])].join("\n");
    kind = await classifyEngineError(engine, text);
  }
  if (kind === "session_missing" && resumable && !answered && record) {
    upsertLocalConversation({ ...(findLocalConversation(record.id) ?? record), sessionId: engine === "claude" ? crypto.randomUUID() : "", started: false });
    useToastStore.getState().addToast({ type: "info", title: "Oturum yenilendi", message: "Önceki oturum bulunamadı; konuşma yeniden aktarıldı." });
    const message = wrapWithTranscript(prepared.message, buildTranscript(prepared.message), RETRY_NOTE);
    return runWithSessionRetry(engine, run, { ...prepared, message }, signal);
  }
  const issues = useEngineIssueStore.getState();
  if (kind === "auth_expired" || kind === "not_logged_in") issues.report(engine, kind);
  else if (thrown === undefined && errors.length === 0) issues.clear(engine);
  for (const e of held) prepared.onEvent(e);
  if (thrown !== undefined) throw thrown;
  return result!;
}

function runnerFor(selected: SelectedEngine): Runner {
  switch (selected.engine) {
    case "claude": {
      const chosen = useClaudeModelStore.getState();
      const model = selected.model ?? chosen.model ?? "sonnet";
      const effort = selected.effort !== undefined ? selected.effort : chosen.effort;
      return (m, c, e, s) => runClaudeTurn(m, c, e, s, model, effort ?? null);
    }
    case "codex":
      return runCodexTurn;
    case "agy":
      return runAntigravityTurn;
    case "cursor":
      return runCursorTurn;
    case "grok":
      return runGrokTurn;
    case "opencode":
      return runOpencodeTurn;
  }
}

// The local half of routing: a restored conversation's first message
// carries the transcript, and the turn runs with one session retry.
export async function runLocalTurn(selected: SelectedEngine, prepared: Prepared, typed: string, signal?: AbortSignal): Promise<{ conversationId: string }> {
  // The composer's one "Dava dosyası ekle" control serves the local chat
  // too: its file joins the local attachment of this conversation once.
  const chosen = useAttachedFileStore.getState().bagli;
  const key = prepared.conversationId || NEW_CONVERSATION;
  if (chosen?.id && !useLocalAttachStore.getState().get(key)) useLocalAttachStore.getState().attach(key, { docId: chosen.id, title: chosen.baslik ?? "" });
  const pendingRecord = prepared.conversationId ? findLocalConversation(prepared.conversationId) : null;
  const pending = !!pendingRecord?.transcriptPending;
  const values = pending ? { ...prepared, message: wrapWithTranscript(prepared.message, buildTranscript(typed), RESTORED_NOTE) } : prepared;
  const result = await runWithSessionRetry(selected.engine, runnerFor(selected), values, signal);
  if (pending) {
    const now = findLocalConversation(pendingRecord!.id);
    if (now?.transcriptPending && now.started) upsertLocalConversation({ ...now, transcriptPending: false });
  }
  return result;
}
