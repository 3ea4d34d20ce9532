// The chosen engine's usage panel: install and sign-in state with their
// buttons, a re-login row after a refused sign-in, the engine's own limits,
// and the token use of the last answer and of the conversation.
import { useEffect, useState, type ReactNode } from "react";

import { connectPages, engineInstallPages, enginePanelPages } from "../../../../config/settings";
import { invokeCommand, type EngineStatus } from "../../../../host/commands";
import { openExternalUrl } from "../../../../services/opener";
import { useConnectDialogStore } from "../../../account/connectDialogStore";
import { useChatStore } from "../../../chat/chatStore";
import type { EngineId } from "../../store";
import { agyDefaultModel } from "../status";
import { useEngineIssueStore, useEngineUsageStore, type Usage, type UsageEngine } from "../../usage";
import { claudeWindowLabel, claudeWindowOrder, codexWindowLabel, cost, grokFigures, percent, resetLine, tokens } from "./figures";
import { LoginButton, openLogin } from "./login";

type Status = EngineStatus & Record<string, unknown>;

const CHECKING: Record<EngineId, string> = {
  claude: "Claude Code denetleniyor…",
  codex: "Codex denetleniyor…",
  agy: "Antigravity denetleniyor…",
  cursor: "Cursor denetleniyor…",
  grok: "Grok denetleniyor…",
  opencode: "OpenCode denetleniyor…",
};
const ISSUE_NAME: Record<EngineId, string> = {
  claude: "Claude",
  codex: "ChatGPT (Codex)",
  agy: "Antigravity",
  cursor: "Cursor",
  grok: "Grok",
  opencode: "OpenCode sağlayıcı",
};

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const joined = (...parts: unknown[]) => parts.map(str).filter(Boolean).join(" · ");

function Header({ dot, children }: { dot?: string; children: ReactNode }) {
  return (
    <p className="flex items-center gap-1.5 text-sm font-semibold">
      {dot && <span aria-hidden className="h-2 w-2 rounded-full" style={{ background: dot }} />}
      {children}
    </p>
  );
}

function Note({ children, title }: { children: ReactNode; title?: string }) {
  return (
    <p className="text-xs text-(--zelt-label)" title={title}>
      {children}
    </p>
  );
}

function LinkButton({ url, children }: { url: string; children: ReactNode }) {
  return (
    <button type="button" className="zelt-row rounded-md border border-(--color-border) px-2 py-1 text-xs" onClick={() => void openExternalUrl(url).catch(() => {})}>
      {children}
    </button>
  );
}

function ConnectButton() {
  return (
    <button type="button" className="zelt-row rounded-md border border-(--color-border) px-2 py-1 text-xs" onClick={() => useConnectDialogStore.getState().setOpen(true)}>
      Yapay zekâna bağla
    </button>
  );
}

export function LimitRow({ label, used, warn, resetsAt }: { label: string; used: number | null; warn?: boolean; resetsAt?: number | null }) {
  const n = used === null ? null : percent(used);
  const reset = resetLine(resetsAt);
  return (
    <div className="space-y-0.5" data-limit={label}>
      <div className="flex justify-between gap-2 text-xs">
        <span>{label}</span>
        <span>{n === null ? "—" : `%${n} kullanıldı`}</span>
      </div>
      <div className="h-1.5 overflow-hidden rounded bg-(--zelt-field)">
        <div className={`h-full ${warn || (n ?? 0) > 80 ? "bg-amber-500" : "bg-(--color-primary)"}`} style={{ width: `${n ?? 0}%` }} />
      </div>
      {reset && <p className="text-[11px] text-(--zelt-label)">{reset}</p>}
    </div>
  );
}

function Row({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex justify-between gap-2 text-xs">
      <span className="text-(--zelt-label)">{label}</span>
      <span>{value}</span>
    </div>
  );
}

function useFigures(engine: UsageEngine): { last: Usage | null; conv: Usage | null } {
  const conv = useChatStore((s) => s.conversationId);
  const f = useEngineUsageStore((s) => (conv ? s.usage[engine][conv] : undefined));
  return { last: f?.last ?? null, conv: f?.conv ?? null };
}

function TokenRows({ engine, opencode = false }: { engine: UsageEngine; opencode?: boolean }) {
  const { last, conv } = useFigures(engine);
  return (
    <>
      {last && <Row label="Son cevap" value={`${tokens(last.input)} giriş (${tokens(last.cached)} önb.) · ${tokens(last.output)} çıkış`} />}
      {conv &&
        (opencode ? (
          <Row label="Bu sohbet" value={`${tokens(conv.input + conv.output)} token${(conv.cost ?? 0) > 0 ? ` · ≈ ${cost(conv.cost!)}` : ""}`} />
        ) : (
          <Row label="Bu sohbet" value={`${tokens(conv.input + conv.output)} token · aboneliğe dahil`} />
        ))}
    </>
  );
}

function SignedOut({ engine, text, hint, error }: { engine: EngineId; text: string; hint?: string; error?: unknown }) {
  return (
    <>
      <p className="text-sm">{text}</p>
      <LoginButton engine={engine} />
      {hint && <Note>{hint}</Note>}
      {str(error) && <Note title={str(error)}>{str(error).split("\n")[0]}</Note>}
    </>
  );
}

function ReLogin({ engine }: { engine: EngineId }) {
  const issue = useEngineIssueStore((s) => s.issues[engine]);
  if (!issue) return null;
  const name = ISSUE_NAME[engine];
  return (
    <div className="flex items-center justify-between gap-2 rounded-md bg-amber-500/10 p-2 text-xs">
      <span>{issue === "auth_expired" ? `${name} girişinin süresi dolmuş ya da iptal edilmiş.` : `${name} girişi geçersiz.`}</span>
      <button
        type="button"
        className="zelt-row shrink-0 rounded-md border border-(--color-border) px-2 py-1"
        onClick={() => {
          openLogin(engine);
          useEngineIssueStore.getState().clear(engine);
        }}
      >
        Yeniden bağlan
      </button>
    </div>
  );
}

function ClaudeBody({ status }: { status: Status }) {
  const limits = useEngineUsageStore((s) => s.limits);
  const conv = useChatStore((s) => s.conversationId);
  const spent = useEngineUsageStore((s) => (conv ? s.convCost[conv] : undefined));
  if (!status.found)
    return (
      <p className="text-sm">
        Bu Mac'te Claude Code kurulu değil. Kurulum: <b>{engineInstallPages.claude}</b>
      </p>
    );
  if (!status.logged_in)
    return <SignedOut engine="claude" text="velorin, Claude Code'u kendi ayarlarından ayrı çalıştırır; bir kez Claude hesabınla giriş yapman yeter. Kendi Claude Code oturumun etkilenmez." />;
  const names = claudeWindowOrder(Object.keys(limits));
  return (
    <>
      <Header dot="#d97757">Kendi Claude aboneliğin</Header>
      <Note>{str(status.email) ? joined(status.email, str(status.subscription) || "Claude Code") : str(status.subscription) || "Claude Code"}</Note>
      {(names.length ? names : ["five_hour", "seven_day"]).map((n) => {
        const w = limits[n];
        return <LimitRow key={n} label={claudeWindowLabel(n)} used={w ? w.utilization : null} warn={w?.status === "allowed_warning"} resetsAt={w?.resetsAt ? w.resetsAt * 1000 : null} />;
      })}
      {spent !== undefined && spent > 0 && <Row label="Bu sohbetin API karşılığı" value={`${cost(spent)} · aboneliğe dahil`} />}
    </>
  );
}

interface CodexWindow {
  used_percent?: number;
  window_minutes?: number;
  resets_at?: number;
}
function CodexBody({ status, limits }: { status: Status; limits: Record<string, unknown> | null }) {
  if (!status.found)
    return (
      <>
        <p className="text-sm">Bu Mac'te Codex kurulu değil. ChatGPT uygulamasıyla birlikte gelir ya da tek tıkla kurulabilir.</p>
        <div className="flex gap-2">
          <ConnectButton />
          <LinkButton url={enginePanelPages.chatgptDownload}>ChatGPT'yi indir</LinkButton>
        </div>
      </>
    );
  if (!status.logged_in) return <SignedOut engine="codex" text="velorin içindeki Codex'e ChatGPT hesabıyla giriş yapılmamış." />;
  const method = str(status.auth_method);
  const windows = [limits?.primary, limits?.secondary].filter((w): w is CodexWindow => !!w && typeof w === "object");
  return (
    <>
      <Header dot="#10a37f">Kendi ChatGPT aboneliğin</Header>
      <Note>{joined("Codex", str(status.version).replace(/^codex-cli\s*/, ""))}</Note>
      {method && !/chatgpt/i.test(method) && <Note>Codex API anahtarıyla giriş yapmış: kullanım aboneliğe değil API hesabına yazılır.</Note>}
      {windows.map((w, i) => (
        <LimitRow key={i} label={codexWindowLabel(w.window_minutes)} used={typeof w.used_percent === "number" ? w.used_percent / 100 : null} resetsAt={typeof w.resets_at === "number" ? w.resets_at * 1000 : null} />
      ))}
      <TokenRows engine="codex" />
    </>
  );
}

interface AgyBucket {
  name?: string;
  window?: string;
  remaining_fraction?: number;
  reset_time?: string | number;
}
function AgyBody({ status }: { status: Status }) {
  const streaming = useChatStore((s) => s.isStreaming);
  const [usage, setUsage] = useState<{ groups?: Array<{ name?: string; buckets?: AgyBucket[] }> } | null>(null);
  useEffect(() => {
    if (!status.logged_in || streaming) return;
    let live = true;
    Promise.resolve(invokeCommand("agy_usage", {})).then(
      (u) => live && setUsage(u && typeof u === "object" ? (u as typeof usage) : null),
      () => live && setUsage(null),
    );
    return () => {
      live = false;
    };
  }, [status.logged_in, streaming]);
  if (!status.found)
    return (
      <>
        <p className="text-sm">Bu Mac'te Antigravity CLI (agy) kurulu değil. Antigravity'yi indirip kurduktan sonra burada görünür.</p>
        <div className="flex gap-2">
          <LinkButton url={connectPages.download.agy}>Antigravity'yi indir</LinkButton>
          <ConnectButton />
        </div>
      </>
    );
  if (!status.logged_in)
    return <SignedOut engine="agy" text="Antigravity'ye Google hesabıyla giriş yapılmamış." hint="Terminal'de agy açılır; girişi tarayıcıda tamamlayınca burası kendiliğinden güncellenir." error={status.error} />;
  const buckets = (Array.isArray(usage?.groups) ? usage.groups : []).filter((g) => /gemini/i.test(str(g?.name))).flatMap((g) => (Array.isArray(g.buckets) ? g.buckets : []));
  const models = Array.isArray(status.models) ? (status.models as string[]) : [];
  return (
    <>
      <Header dot="#4285f4">Kendi Google aboneliğin</Header>
      <Note>{joined(agyDefaultModel(models), `agy ${str(status.version)}`.trim(), status.email)}</Note>
      {buckets.length === 0 ? (
        <Note>Google kotası okunamadı.</Note>
      ) : (
        buckets.map((b, i) => (
          <LimitRow
            key={i}
            label={`Gemini ${b.window === "weekly" ? "haftalık limit" : b.window === "5h" ? "5 saatlik limit" : b.name || "limit"}`}
            used={1 - (typeof b.remaining_fraction === "number" ? b.remaining_fraction : 1)}
            resetsAt={typeof b.reset_time === "number" ? b.reset_time : b.reset_time ? Date.parse(b.reset_time) : null}
          />
        ))
      )}
      <TokenRows engine="agy" />
    </>
  );
}

function CursorBody({ status, model }: { status: Status; model: string | null }) {
  if (!status.found)
    return (
      <>
        <p className="text-sm">Bu Mac'te Cursor CLI (cursor-agent) kurulu değil. Kurduktan sonra burada görünür.</p>
        <LinkButton url={engineInstallPages.cursor}>Cursor CLI'ı indir</LinkButton>
      </>
    );
  if (!status.logged_in)
    return <SignedOut engine="cursor" text="Cursor'a giriş yapılmamış." hint="Terminal'de cursor-agent login açılır; girişi tarayıcıda tamamlayınca burası kendiliğinden güncellenir." error={status.error} />;
  return (
    <>
      <Header>Kendi Cursor aboneliğin{str(status.plan) && ` · ${str(status.plan)}`}</Header>
      <Note>{joined(model, `cursor-agent ${str(status.version)}`.trim(), status.email)}</Note>
      <Note>Cursor plan kullanımı burada okunamıyor; {enginePanelPages.cursorDashboard}'da görünür.</Note>
      <TokenRows engine="cursor" />
    </>
  );
}

function GrokBody({ status, model, effort }: { status: Status; model: string | null; effort: string | null }) {
  if (!status.found)
    return (
      <>
        <p className="text-sm">Bu Mac'te Grok CLI (grok) kurulu değil. Kurduktan sonra burada görünür.</p>
        <Note>Kurulum: curl -fsSL {enginePanelPages.grokInstallScript} | bash</Note>
        <LinkButton url={engineInstallPages.grok}>Grok CLI'ı indir</LinkButton>
      </>
    );
  if (!status.logged_in)
    return (
      <SignedOut
        engine="grok"
        text="Grok'a giriş yapılmamış."
        hint="Terminal'de grok login açılır; X hesabınla tarayıcıda girişi tamamlayınca burası kendiliğinden güncellenir. Bu giriş yalnız velorin'a aittir; kendi grok kurulumundaki girişin değişmez."
        error={status.error}
      />
    );
  const subscription = Array.isArray(status.subscription) ? status.subscription[0] : status.subscription;
  const first = grokFigures(subscription)[0];
  const billing = grokFigures(Array.isArray(status.billing) ? status.billing.slice(0, 6) : status.billing);
  return (
    <>
      <Header>Kendi X aboneliğin (Grok){first && ` · ${first.value}`}</Header>
      <Note>{joined(model, effort, `grok ${str(status.version)}`.trim())}</Note>
      {billing.length ? billing.map((f, i) => <Row key={i} label={f.label} value={f.value} />) : <Note>X aboneliğinin Grok kullanımı burada okunamadı; {enginePanelPages.grokSite}'da görünür.</Note>}
      <TokenRows engine="grok" />
    </>
  );
}

function OpencodeBody({ status, model }: { status: Status; model: string | null }) {
  if (!status.found)
    return (
      <>
        <p className="text-sm">Bu Mac'te OpenCode kurulu değil. Kurduktan sonra burada görünür.</p>
        <LinkButton url={connectPages.download.opencode}>OpenCode'u indir</LinkButton>
      </>
    );
  if (!status.logged_in)
    return (
      <SignedOut
        engine="opencode"
        text="OpenCode'da giriş yapılmış bir sağlayıcı yok."
        hint="Terminal'de opencode auth login açılır; sağlayıcını (GitHub Copilot, Anthropic, OpenAI, OpenRouter…) seçip girişi tamamlayınca burası kendiliğinden güncellenir."
        error={status.error}
      />
    );
  const providers = (Array.isArray(status.providers) ? status.providers : []).map((p) => str((p as { name?: unknown })?.name)).filter(Boolean);
  return (
    <>
      <Header dot="#8b8b8b">OpenCode · kendi sağlayıcıların</Header>
      <Note>{joined(model, `opencode ${str(status.version)}`.trim())}</Note>
      <Note>Girişler: {providers.join(", ")}</Note>
      <TokenRows engine="opencode" opencode />
      <Note>Tutar OpenCode'un fiyat tablosundan API karşılığıdır; abonelik ve Copilot girişlerinde gerçek fatura değildir.</Note>
    </>
  );
}

export interface UsagePanelProps {
  engine: EngineId;
  status: Status | null;
  model: string | null;
  effort: string | null;
  codexLimits: Record<string, unknown> | null;
}

export function UsagePanel({ engine, status, model, effort, codexLimits }: UsagePanelProps) {
  let body: ReactNode;
  if (!status) body = <Note>{CHECKING[engine]}</Note>;
  else if (engine === "claude") body = <ClaudeBody status={status} />;
  else if (engine === "codex") body = <CodexBody status={status} limits={codexLimits} />;
  else if (engine === "agy") body = <AgyBody status={status} />;
  else if (engine === "cursor") body = <CursorBody status={status} model={model} />;
  else if (engine === "grok") body = <GrokBody status={status} model={model} effort={effort} />;
  else body = <OpencodeBody status={status} model={model} />;
  return (
    <div className="w-80 space-y-2 p-3" data-usage-panel={engine}>
      <ReLogin engine={engine} />
      {body}
      <p className="border-t border-(--color-border) pt-2 text-[11px] text-(--zelt-label)">
        {engine === "grok" ? "Yalnız velorin araçları açık; web, X araması, dosya ve kod kapalı." : "Yalnız velorin araçları açık; web, dosya ve kod kapalı."}
      </p>
    </div>
  );
}
