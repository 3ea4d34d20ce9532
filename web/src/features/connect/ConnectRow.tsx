// One client's row in the connect dialog: logo, name, the state's sub-line
// and action, and under it the steps of a running flow or the ready panel.
import { connectPages } from "../../config/settings";
import {
  clientInfo,
  currentStepIndex,
  engineChoiceByClient,
  GROK_READY_NOTE,
  problemTexts,
  rowState,
  stepLabel,
  type ClientId,
  type ClientInfo,
  type RowState,
} from "./clients";
import {
  add,
  cancelFlow,
  login,
  markDone,
  repairClient,
  update,
  useConnectStore,
  verify,
  workHere,
} from "./connectStore";
import { connectPorts } from "./ports";

const primary = "connect-action connect-primary";
const secondary = "connect-action connect-secondary";

function Logo({ info }: { info: ClientInfo }) {
  return (
    <span className={`connect-logo connect-logo-${info.id}`} aria-hidden>
      {info.name.slice(0, 1)}
    </span>
  );
}

function subLine(info: ClientInfo, row: RowState, extra: { installed: boolean; flowKind?: string; readyTried: boolean; addName: string }): string {
  const blurb = !extra.installed && info.blurbMissing ? info.blurbMissing : info.blurb;
  switch (row.kind) {
    case "busy":
      return stepLabel(row.step);
    case "flow":
      if (info.id === "claude") return "Tarayıcıda Claude açıldı";
      return extra.flowKind === "login" ? "Oturum açman bekleniyor" : blurb;
    case "ready":
      return extra.readyTried ? "velorin eklendi ve denendi" : "velorin eklendi";
    case "checking":
      return "velorin eklendi · deneniyor…";
    case "server_error":
      return row.text;
    case "login":
      return `velorin eklendi ama ${info.loc} oturum açık değil`;
    case "outdated":
      return `${info.name} güncel değil; düğmeye basınca güncellenir`;
    case "broken":
      if (row.problem === "name_clash") return `${problemTexts.name_clash} velorin’ı “${extra.addName}” adıyla ekleyebilirsin.`;
      return problemTexts[row.problem] ?? problemTexts.wrong_url;
    case "claude_unknown":
      return "Bunu buradan göremiyoruz; Claude’da “velorin” görünüyorsa hazırsın";
    default:
      return blurb;
  }
}

function Action({ id, row, addName }: { id: ClientId; row: RowState; addName: string }) {
  switch (row.kind) {
    case "busy":
      return (
        <span className="connect-badge" aria-busy="true">
          <span className="zelt-spinner connect-spinner" aria-hidden /> Bekle
        </span>
      );
    case "flow":
      return (
        <button type="button" className={secondary} onClick={() => cancelFlow(id)}>
          Vazgeç
        </button>
      );
    case "ready":
      return <span className="connect-badge connect-ready">✓ Hazır</span>;
    case "checking":
      return (
        <span className="connect-badge">
          <span className="zelt-spinner connect-spinner" aria-hidden /> Deneniyor
        </span>
      );
    case "server_error":
      return (
        <button type="button" className={primary} onClick={() => void verify()}>
          Tekrar dene
        </button>
      );
    case "login":
      return (
        <button type="button" className={primary} onClick={() => void login(id)}>
          Oturum aç
        </button>
      );
    case "outdated":
      return (
        <button type="button" className={primary} onClick={() => void update(id)}>
          Güncelle
        </button>
      );
    case "broken":
      return row.problem === "name_clash" ? (
        <button type="button" className={primary} title={`“${addName}” adıyla ekler`} onClick={() => void repairClient(id, row.problem)}>
          Ayrı adla ekle
        </button>
      ) : (
        <button type="button" className={primary} onClick={() => void repairClient(id, row.problem)}>
          Onar
        </button>
      );
    case "claude_unknown":
      return (
        <button type="button" className={secondary} onClick={() => void connectPorts().openUrl(connectPages.claudeSettings).catch(() => {})}>
          Claude’u aç
        </button>
      );
    case "download":
      return (
        <button type="button" className={secondary} onClick={() => void add(id)}>
          İndir
        </button>
      );
    default:
      return (
        <button type="button" className={primary} onClick={() => void add(id)}>
          Ekle
        </button>
      );
  }
}

export function ConnectRow({ id, staff }: { id: ClientId; staff: boolean }) {
  const info = clientInfo(id);
  const status = useConnectStore((s) => s.status);
  const busy = useConnectStore((s) => s.busy);
  const flows = useConnectStore((s) => s.flows);
  const verifyState = useConnectStore((s) => s.verify);
  const claudeAdded = useConnectStore((s) => s.claudeAdded);
  const error = useConnectStore((s) => s.errors[id]);
  const note = useConnectStore((s) => s.notes[id]);
  const justReady = useConnectStore((s) => s.justReady[id]);
  const row = rowState(id, { status, busy, flows, claudeAdded, verify: verifyState });
  const state = status?.[id];
  const flow = flows[id];
  const addName = state?.add_name || "velorin-ai";
  const readyTried =
    verifyState.tried && ["claude_code", "codex", "cursor", "grok", "agy"].includes(id) && state?.signed_in === true;
  const line = subLine(info, row, { installed: state?.installed ?? false, flowKind: flow?.kind, readyTried, addName });
  const showSteps = (row.kind === "flow" || row.kind === "busy") && flow !== undefined && flow.kind !== "login";
  const stepsId = `connect-steps-${id}`;
  const canWorkHere = staff && engineChoiceByClient[id] !== undefined && (id !== "claude" || status?.claude_code?.installed === true);

  return (
    <li className="connect-row" aria-describedby={showSteps ? stepsId : undefined} data-client={id}>
      <div className="connect-row-main">
        <Logo info={info} />
        <div className="connect-row-text">
          <p className="connect-name">{info.name}</p>
          {error ? <p className="connect-error">{error}</p> : <p className="connect-sub">{line}</p>}
          {!error && note && <p className="connect-note">{note}</p>}
        </div>
        <Action id={id} row={row} addName={addName} />
      </div>
      {showSteps && flow && (
        <div id={stepsId} className="connect-steps">
          <ol>
            {info.steps.map((step, i) => {
              const current = currentStepIndex(id, flow, busy[id]);
              return (
                <li key={i} className={i < current ? "connect-step-done" : i === current ? "connect-step-current" : undefined} aria-current={i === current ? "step" : undefined}>
                  {step}
                </li>
              );
            })}
          </ol>
          {flow.timedOut ? (
            <p>Uzun sürdü. Bitirdiysen birazdan kendiliğinden görünür; olmadıysa “Vazgeç” deyip yeniden dene.</p>
          ) : id === "claude" || (id === "agy" && flow.cliDone) ? (
            <p>
              {id === "claude" ? "Claude bunu bize bildirmiyor." : "Antigravity iznini bize bildirmiyor."}{" "}
              <button type="button" className={primary} onClick={() => markDone(id)}>
                {id === "claude" ? "Ekledim" : "Bitirdim"}
              </button>
            </p>
          ) : (
            <p className="connect-waiting">
              <span className="zelt-spinner connect-spinner" aria-hidden /> Seni bekliyoruz… (bitince kendiliğinden anlarız)
            </p>
          )}
        </div>
      )}
      {row.kind === "ready" && justReady && (
        <div className="connect-ready-panel">
          <p>
            <strong>✓ Hazır</strong>
            {` — velorin artık ${info.loc} kullanılabilir.`}
            {id === "grok" ? ` ${GROK_READY_NOTE}` : ""}
          </p>
          {canWorkHere && (
            <button type="button" className={secondary} onClick={() => workHere(id)}>
              {`Burada ${info.name} ile çalış`}
            </button>
          )}
        </div>
      )}
    </li>
  );
}
