// The clients the connect dialog lists, their texts and flows, and the
// pure rules of the dialog: a row's state, the current step of a flow,
// when a flow has reached its goal, and the editors' install links.
import { connectPages } from "../../config/settings";

export type ClientId = "claude" | "codex" | "agy" | "grok" | "claude_code" | "cursor" | "vscode" | "opencode";
export type FlowKind = "manual" | "link" | "cli" | "login";

// One client's registration state as the host reports it.
export interface ClientState {
  installed: boolean;
  connected: boolean;
  entry?: "ok" | "broken" | "missing" | null;
  problem?: string | null;
  outdated?: boolean;
  signed_in?: boolean | null;
  add_name?: string | null;
}
export type ConnectStatus = Partial<Record<ClientId, ClientState>>;

export interface Flow {
  kind: FlowKind;
  started: number;
  cliDone?: boolean;
  timedOut?: boolean;
}

export interface VerifyState {
  state: "idle" | "checking" | "ok" | "error";
  tools?: number;
  tried: boolean;
  error: string;
}

export interface ClientInfo {
  id: ClientId;
  name: string;
  loc: string;
  flow: "manual" | "link" | "cli";
  blurb: string;
  blurbMissing?: string;
  steps: string[];
}

export const connectApps: ClientInfo[] = [
  {
    id: "claude",
    name: "Claude",
    loc: "Claude’da",
    flow: "manual",
    blurb: "Claude uygulaması, web ve telefon",
    steps: ["Claude’da velorin sayfası açıldı", "“Bağlan”a bas, sonra velorin hesabınla “İzin ver”", "Bitince buraya dön ve “Ekledim”e bas"],
  },
  {
    id: "codex",
    name: "ChatGPT",
    loc: "ChatGPT’de",
    flow: "cli",
    blurb: "ChatGPT uygulamasının Codex bölümünde çalışır",
    steps: ["velorin ChatGPT’ye ekleniyor", "Tarayıcıda açılan sayfada velorin hesabınla “İzin ver”", "Bitince buraya dön"],
  },
  {
    id: "agy",
    name: "Gemini",
    loc: "Gemini’de",
    flow: "cli",
    blurb: "Google Antigravity uygulamasında",
    blurbMissing: "Google Antigravity uygulamasında · bu Mac’te yok",
    steps: [
      "velorin Antigravity’ye ekleniyor",
      "Antigravity’de “…” menüsünden “MCP Servers”ı aç, “velorin”ın yanındaki “Authenticate”e bas",
      "Tarayıcıda “İzin ver”; verilen kodu kopyalayıp Antigravity’deki kutuya yapıştır",
      "Bitince buraya dön ve “Bitirdim”e bas",
    ],
  },
  {
    id: "grok",
    name: "Grok",
    loc: "Grok’ta",
    flow: "cli",
    blurb: "X aboneliğinle",
    steps: ["velorin Grok’a ekleniyor", "Grok velorin’ı ilk kullandığında izin ister; “İzin ver” demen yeter"],
  },
];

export const connectDevTools: ClientInfo[] = [
  {
    id: "claude_code",
    name: "Claude Code",
    loc: "Claude Code’da",
    flow: "cli",
    blurb: "Terminalde Claude · ücretli Claude planı gerekir",
    blurbMissing: "Kurulu değil · “Ekle” kurar (ücretli Claude planı gerekir)",
    steps: ["velorin Claude Code’a ekleniyor", "Tarayıcıda velorin hesabınla “İzin ver”", "Bitince buraya dön"],
  },
  {
    id: "cursor",
    name: "Cursor",
    loc: "Cursor’da",
    flow: "link",
    blurb: "Cursor editörü",
    blurbMissing: "Cursor editörü · bu Mac’te yok",
    steps: ["Cursor açıldı", "Cursor’da “Install”a bas", "velorin’ın yanındaki “Connect”e bas, tarayıcıda “İzin ver”"],
  },
  {
    id: "vscode",
    name: "VS Code",
    loc: "VS Code’da",
    flow: "link",
    blurb: "GitHub Copilot ile",
    blurbMissing: "GitHub Copilot ile · bu Mac’te yok",
    steps: ["VS Code açıldı", "VS Code’da “Install”a bas", "İstenince tarayıcıda “İzin ver”"],
  },
  {
    id: "opencode",
    name: "OpenCode",
    loc: "OpenCode’da",
    flow: "cli",
    blurb: "Kendi sağlayıcılarınla",
    blurbMissing: "Bu Mac’te yok",
    steps: ["velorin OpenCode ayarlarına ekleniyor", "Tarayıcıda velorin hesabınla “İzin ver”", "Bitince buraya dön"],
  },
];

export const allClients: ClientInfo[] = [...connectApps, ...connectDevTools];
export const clientInfo = (id: ClientId): ClientInfo => allClients.find((c) => c.id === id)!;

export const GROK_READY_NOTE = "İzin, Grok velorin’ı ilk kullandığında istenir.";

export const downloadPages: Partial<Record<ClientId, string>> = connectPages.download;

export const loginCommands: Partial<Record<ClientId, "byo_open_login" | "cursor_open_login" | "grok_open_login" | "agy_open_login">> = {
  claude_code: "byo_open_login",
  cursor: "cursor_open_login",
  grok: "grok_open_login",
  agy: "agy_open_login",
};

export const engineChoiceByClient: Partial<Record<ClientId, string>> = {
  claude: "byo:claude",
  claude_code: "byo:claude",
  codex: "byo:codex",
  agy: "byo:agy",
  grok: "byo:grok",
  cursor: "byo:cursor",
  opencode: "byo:opencode",
};

export function stepLabel(step: string): string {
  return { installing: "Kuruluyor…", adding: "Ekleniyor…", login: "Tarayıcıda izin bekleniyor…", updating: "Güncelleniyor…" }[step] ?? "Çalışıyor…";
}

export const problemTexts: Record<string, string> = {
  wrong_url: "Kayıt eski ya da yanlış bir adrese gidiyor; “Onar” düzeltir",
  missing_binary: "Kayıt bozulmuş (uygulama taşınmış olabilir)",
  unparsable: "Ayar dosyası okunamıyor; “Onar” dosyayı Finder’da gösterir",
  name_clash: "Bu uygulamada ‘velorin’ adında başka bir kayıt var; dokunmuyoruz.",
};

export const POLL_MS = 4000;
export const FLOW_PATIENCE_MS = 180_000;
export const COPIED_MS = 1500;

export const flowKindFor = (id: ClientId): ClientInfo["flow"] => clientInfo(id).flow;

// The editors' install links for our server.
export function installLink(id: "cursor" | "vscode", name: string, mcpUrl: string): string {
  if (id === "cursor") {
    const config = btoa(JSON.stringify({ url: mcpUrl }));
    return `cursor://anysphere.cursor-deeplink/mcp/install?name=${encodeURIComponent(name)}&config=${encodeURIComponent(config)}`;
  }
  return `vscode:mcp/install?${encodeURIComponent(JSON.stringify({ name, type: "http", url: mcpUrl }))}`;
}

const isOk = (s: ClientState) => s.entry === "ok" || s.connected === true;

export function isFlowDone(id: ClientId, flow: Flow, state: ClientState | undefined): boolean {
  if (!state) return false;
  switch (flow.kind) {
    case "link":
      return isOk(state);
    case "cli":
      return id !== "agy" && flow.cliDone === true && isOk(state);
    case "login":
      return isOk(state) && state.signed_in === true;
    default:
      return false;
  }
}

export type RowState =
  | { kind: "busy"; step: string }
  | { kind: "flow" }
  | { kind: "claude_unknown" }
  | { kind: "broken"; problem: string }
  | { kind: "outdated" }
  | { kind: "login" }
  | { kind: "ready" }
  | { kind: "server_error"; text: string }
  | { kind: "checking" }
  | { kind: "download" }
  | { kind: "add" };

export interface RowInputs {
  status: ConnectStatus | null;
  busy: Partial<Record<ClientId, string>>;
  flows: Partial<Record<ClientId, Flow>>;
  claudeAdded: boolean;
  verify: VerifyState;
}

export function rowState(id: ClientId, { status, busy, flows, claudeAdded, verify }: RowInputs): RowState {
  const step = busy[id];
  if (step) return { kind: "busy", step };
  if (flows[id]) return { kind: "flow" };
  if (id === "claude") return claudeAdded ? { kind: "claude_unknown" } : { kind: "add" };
  const state: ClientState = status?.[id] ?? { installed: false, connected: false };
  const entry = state.entry ?? (state.connected ? "ok" : "missing");
  if (entry === "broken") return { kind: "broken", problem: state.problem ?? "wrong_url" };
  if (entry === "ok") {
    if (state.outdated) return { kind: "outdated" };
    if (state.signed_in === false) return { kind: "login" };
    if (verify.state === "ok") return { kind: "ready" };
    if (verify.state === "error") return { kind: "server_error", text: verify.error || "velorin sunucusu denenemedi." };
    return { kind: "checking" };
  }
  return !state.installed && downloadPages[id] ? { kind: "download" } : { kind: "add" };
}

export function currentStepIndex(id: ClientId, flow: Flow, busy: string | undefined): number {
  if (id === "claude" || id === "cursor" || id === "vscode") return 1;
  if (id === "agy" || id === "grok") return flow.cliDone ? 1 : 0;
  return flow.cliDone || busy === "login" ? 1 : 0;
}
