// The engine picker under the composer (staff accounts): the service or one
// of the six local engines, the engine's model and effort, Claude's web
// switch, and the usage button that opens the engine's panel.
import { CaretDownIcon, CheckIcon, CircleNotchIcon, GlobeIcon } from "@phosphor-icons/react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";

import { invokeCommand, type ClaudeModel, type CodexModel, type EngineStatus } from "../../../../host/commands";
import { useOutsidePress } from "../../../../ui/useOutsidePress";
import { useChatStore } from "../../../chat/chatStore";
import {
  engineOfChoice,
  LOCAL_ENGINES,
  useAntigravityModelStore,
  useClaudeModelStore,
  useCodexModelStore,
  useCursorModelStore,
  useGrokModelStore,
  useModelChoiceStore,
  useOpencodeModelStore,
} from "../../choices";
import { engineLogos, ServiceMark } from "../../logos";
import { isLocalConversationId, type EngineId } from "../../store";
import { useEngineIssueStore, useEngineUsageStore } from "../../usage";
import { statusCommand } from "../status";
import { listenCodexLimits } from "../turn";
import { agyMenu, claudeMenu, codexMenu, cursorMenu, filterRows, grokMenu, opencodeMenu, type ModelMenu, type Stored } from "./models";
import { useEngineStatusPoll } from "./poll";
import { UsagePanel } from "./UsagePanel";

type Status = EngineStatus & Record<string, unknown>;

const NOTES: Record<EngineId, string> = {
  claude: "Claude Code",
  codex: "Codex CLI",
  agy: "Antigravity CLI",
  grok: "X aboneliği",
  cursor: "Cursor CLI",
  opencode: "kendi sağlayıcıların",
};
const USAGE_LABEL: Record<Exclude<EngineId, "claude">, string> = { codex: "ChatGPT", agy: "Gemini", cursor: "Cursor", grok: "Grok", opencode: "OpenCode" };
const chip = "zelt-row inline-flex items-center gap-1 rounded-md px-2 py-1 text-xs disabled:opacity-50";

function Popover({ label, button, disabled, children, wide }: { label: string; button: ReactNode; disabled: boolean; children: (close: () => void) => ReactNode; wide?: boolean }) {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useOutsidePress(ref, open, () => setOpen(false), { escape: true });
  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);
  return (
    <div ref={ref} className="relative">
      <button type="button" className={chip} aria-haspopup="menu" aria-expanded={open} aria-label={label} disabled={disabled} onClick={() => setOpen((o) => !o)}>
        {button}
      </button>
      {open && (
        <div role="menu" aria-label={label} className={`absolute bottom-full left-0 z-40 mb-1 max-h-[min(28rem,calc(100vh-6rem))] overflow-y-auto rounded-xl border border-(--color-border) bg-(--color-card) py-1 shadow-xl ${wide ? "w-80" : "w-64"}`}>
          {children(() => setOpen(false))}
        </div>
      )}
    </div>
  );
}

const groupHead = "px-3 pt-2 pb-1 text-[11px] font-semibold text-(--zelt-label)";
const rowClass = "zelt-row flex w-full items-center gap-2 px-3 py-1.5 text-left text-sm";

function EngineMenu({ choice, disabled }: { choice: string | null; disabled: boolean }) {
  const engine = engineOfChoice(choice);
  const Logo = engine ? engineLogos[engine] : ServiceMark;
  const label = engine === "claude" ? "Claude" : (LOCAL_ENGINES.find((r) => r.id === choice)?.label ?? "velorin");
  const row = (id: string | null, text: string, logo: ReactNode, note: string | null, close: () => void) => (
    <button key={id ?? "velorin"} type="button" role="menuitemradio" aria-checked={choice === id} className={rowClass} onClick={() => (useModelChoiceStore.getState().set(id), close())}>
      {logo}
      <span className="min-w-0 flex-1">
        <span className="block">{text}</span>
        <span className="block text-[11px] text-(--zelt-label)">{id ? "Karar ve mevzuat" : "Karar, mevzuat ve doktrin"}</span>
      </span>
      {note && <span className="text-[11px] text-(--zelt-label)">{note}</span>}
      {choice === id && <CheckIcon aria-hidden />}
    </button>
  );
  return (
    <Popover label="Motor" disabled={disabled} button={<><Logo /> {label} <CaretDownIcon aria-hidden /></>} wide>
      {(close) => (
        <>
          <p className={groupHead}>velorin</p>
          {row(null, "velorin", <ServiceMark />, null, close)}
          <p className={`${groupHead} uppercase`}>Kendi aboneliğin</p>
          {LOCAL_ENGINES.map((r) => {
            const L = engineLogos[r.engine];
            return row(r.id, r.engine === "claude" ? "Claude" : r.label, <L />, NOTES[r.engine], close);
          })}
        </>
      )}
    </Popover>
  );
}

function ModelMenuView({ menu, disabled, set }: { menu: ModelMenu; disabled: boolean; set: (v: { model: string | null; effort?: string | null }) => void }) {
  const [query, setQuery] = useState("");
  const rows = menu.search ? filterRows(menu.rows, query, menu.search.max) : menu.rows;
  return (
    <Popover label="Model" disabled={disabled} button={<>{menu.button} <CaretDownIcon aria-hidden /></>} wide>
      {(close) => (
        <>
          {menu.notice && <p className="px-3 py-1.5 text-xs text-(--zelt-label)">{menu.notice}</p>}
          <p className={groupHead}>Model</p>
          {menu.search && (
            <input aria-label={menu.search.placeholder} placeholder={menu.search.placeholder} value={query} onChange={(e) => setQuery(e.target.value)} className="mx-3 mb-1 w-[calc(100%-1.5rem)] rounded-md bg-(--zelt-field) px-2 py-1 text-xs" />
          )}
          {rows.length === 0 && menu.search && <p className="px-3 py-1.5 text-xs text-(--zelt-label)">Eşleşen model yok.</p>}
          {rows.map((r) => (
            <button key={r.id} type="button" role="menuitemradio" aria-checked={menu.current === r.id} title={r.tip} className={rowClass} onClick={() => (set(menu.pick(r.id)), close())}>
              <span className="min-w-0 flex-1 truncate">{r.label}</span>
              {r.note && <span className="text-[11px] text-(--zelt-label)">{r.note}</span>}
              {r.mark && <span className="rounded bg-(--zelt-field) px-1 text-[10px]">{r.mark}</span>}
              {menu.current === r.id && <CheckIcon aria-hidden />}
            </button>
          ))}
          {menu.efforts.length > 0 && (
            <>
              <p className={groupHead}>Düşünme düzeyi</p>
              <div className="flex flex-wrap gap-1 px-3 pb-2">
                {menu.efforts.map((e) => (
                  <button key={e.id ?? ""} type="button" aria-pressed={menu.effort === e.id} className={`rounded-md px-2 py-0.5 text-xs ${menu.effort === e.id ? "bg-(--color-primary) text-white" : "bg-(--zelt-field)"}`} onClick={() => set(menu.pickEffort(e.id))}>
                    {e.label}
                  </button>
                ))}
              </div>
            </>
          )}
        </>
      )}
    </Popover>
  );
}

// Claude's model list, asked once per page; an empty answer or a failure is
// asked again next time.
let claudeModels: ClaudeModel[] | null = null;
function useModelList(engine: EngineId): { list: unknown[]; loading: boolean } {
  const [state, setState] = useState<{ list: unknown[]; loading: boolean }>(() => (engine === "claude" && claudeModels ? { list: claudeModels, loading: false } : { list: [], loading: engine === "claude" || engine === "codex" }));
  useEffect(() => {
    if (engine !== "claude" && engine !== "codex") return;
    if (engine === "claude" && claudeModels) return;
    let live = true;
    Promise.resolve(invokeCommand(engine === "claude" ? "claude_models" : "codex_models", {}))
      .then((v) => (Array.isArray(v) ? v : []), () => [])
      .then((list) => {
        if (engine === "claude" && list.length > 0) claudeModels = list as ClaudeModel[];
        if (live) setState({ list, loading: false });
      });
    return () => {
      live = false;
    };
  }, [engine]);
  return state;
}

function useStoredChoice(engine: EngineId): { stored: Stored; set: (v: { model: string | null; effort?: string | null }) => void } {
  const claude = useClaudeModelStore();
  const codex = useCodexModelStore();
  const grok = useGrokModelStore();
  const agy = useAntigravityModelStore();
  const cursor = useCursorModelStore();
  const opencode = useOpencodeModelStore();
  if (engine === "claude") return { stored: claude, set: claude.set };
  if (engine === "codex") return { stored: codex, set: codex.set };
  if (engine === "grok") return { stored: grok, set: grok.set };
  const one = engine === "agy" ? agy : engine === "cursor" ? cursor : opencode;
  return { stored: { model: one.model }, set: (v) => one.set(v.model) };
}

const list = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

export function menuFor(engine: EngineId, status: Status | null, models: unknown[], stored: Stored): ModelMenu | null {
  switch (engine) {
    case "claude":
      return claudeMenu(models as ClaudeModel[], stored);
    case "codex":
      return codexMenu(models as CodexModel[], stored);
    case "agy":
      return status ? agyMenu(list<string>(status.models).filter((m) => typeof m === "string"), stored) : null;
    case "cursor":
      return status ? cursorMenu(list(status.models), stored) : null;
    case "grok":
      return status ? grokMenu(list(status.models), status.default_model, stored, status.logged_in) : null;
    case "opencode":
      return status ? opencodeMenu(list(status.models), stored) : null;
  }
}

function EngineControls({ engine, disabled }: { engine: EngineId; disabled: boolean }) {
  const fetchStatus = useMemo(() => () => Promise.resolve(invokeCommand(statusCommand[engine], {})) as Promise<Status>, [engine]);
  const { value: status } = useEngineStatusPoll(fetchStatus, (s) => s.found && s.logged_in);
  const signedIn = !!status?.found && !!status.logged_in;
  const codexPoll = useMemo(() => () => Promise.resolve(invokeCommand("codex_rate_limits", {})) as Promise<Record<string, unknown> | null>, []);
  const { value: polled } = useEngineStatusPoll(codexPoll, () => true, { enabled: engine === "codex" && signedIn });
  const pushed = useEngineUsageStore((s) => s.codexLimits) as Record<string, unknown> | null;
  const { list: models, loading } = useModelList(engine);
  const { stored, set } = useStoredChoice(engine);
  const menu = menuFor(engine, status, models, stored);
  const fix = menu?.fix;
  const webSearch = useEngineUsageStore((s) => s.webSearch);
  const top = useEngineUsageStore((s) => s.limit);

  useEffect(() => {
    if (fix) set(fix);
  }, [fix?.model, fix?.effort]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (engine === "codex") listenCodexLimits();
  }, [engine]);
  useEffect(() => {
    useEngineUsageStore.getState().setCodexLimits(null);
  }, [polled]);
  useEffect(() => {
    const auth = polled?.auth_error;
    if (auth === "auth_expired" || auth === "not_logged_in") useEngineIssueStore.getState().report("codex", auth);
  }, [polled]);

  const codexLimits = pushed ? { ...(polled ?? {}), ...pick(pushed, ["primary", "secondary", "plan_type"]), auth_error: undefined } : polled;
  const used = top ? Math.round(top.utilization * 100) : null;
  const usageLabel = engine === "claude" ? (used === null ? "Claude" : `Claude %${used}`) : USAGE_LABEL[engine];
  const menuLoading = (engine === "claude" || engine === "codex" ? loading : status === null) || !menu;

  return (
    <>
      {menuLoading ? (
        <span className="inline-flex items-center gap-1 px-2 text-xs text-(--zelt-label)">
          <CircleNotchIcon className="zelt-spin" aria-hidden /> Modeller yükleniyor…
        </span>
      ) : (
        <ModelMenuView menu={menu} disabled={disabled} set={set} />
      )}
      {engine === "claude" && (
        <button
          type="button"
          className={`${chip} ${webSearch ? "bg-(--zelt-field)" : ""}`}
          aria-pressed={webSearch}
          title={webSearch ? "Web araması açık" : "Web araması kapalı"}
          disabled={disabled}
          onClick={() => {
            useEngineUsageStore.getState().setWebSearch(!webSearch);
            const conv = useChatStore.getState().conversationId;
            if (isLocalConversationId(conv)) void Promise.resolve(invokeCommand("byo_stop", { conv })).catch(() => {});
          }}
        >
          <GlobeIcon aria-hidden /> Web
        </button>
      )}
      <Popover
        label="Kullanım"
        disabled={disabled}
        button={
          <>
            {engine === "claude" && used !== null && (
              <span aria-hidden className="inline-block h-1.5 w-6 overflow-hidden rounded bg-(--zelt-field)">
                <span className={`block h-full ${used > 80 ? "bg-amber-500" : "bg-(--color-primary)"}`} style={{ width: `${Math.min(100, used)}%` }} />
              </span>
            )}
            {usageLabel}
          </>
        }
        wide
      >
        {() => <UsagePanel engine={engine} status={status} model={menu?.current ?? null} effort={menu?.effort ?? null} codexLimits={codexLimits ?? null} />}
      </Popover>
    </>
  );
}

function pick(o: Record<string, unknown>, keys: string[]): Record<string, unknown> {
  return Object.fromEntries(keys.filter((k) => o[k] !== undefined && o[k] !== null).map((k) => [k, o[k]]));
}

export default function EnginePicker() {
  const choice = useModelChoiceStore((s) => s.choice);
  const engine = engineOfChoice(choice);
  const streaming = useChatStore((s) => s.isStreaming);
  return (
    <div className="mt-1 flex flex-col gap-0.5" data-engine-picker>
      <div className="flex flex-wrap items-center gap-1">
        <EngineMenu choice={choice} disabled={streaming} />
        {engine && <EngineControls key={engine} engine={engine} disabled={streaming} />}
      </div>
      {engine && <p className="px-2 text-[11px] text-(--zelt-label)">Doktrin taraması yalnız velorin asistanında.</p>}
    </div>
  );
}
