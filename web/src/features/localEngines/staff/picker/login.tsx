// The engines' sign-in buttons: each opens the engine's own login in a
// terminal; a failure is left unsaid (the panel keeps polling).
import { invokeCommand } from "../../../../host/commands";
import type { EngineId } from "../../store";

export const loginCommand = {
  claude: "byo_open_login",
  codex: "codex_open_login",
  agy: "agy_open_login",
  cursor: "cursor_open_login",
  grok: "grok_open_login",
  opencode: "opencode_open_login",
} as const satisfies Record<EngineId, string>;

const LABEL: Record<EngineId, string> = {
  claude: "Claude'a bağlan",
  codex: "ChatGPT'ye bağlan",
  agy: "Google ile giriş yap",
  cursor: "Cursor'a bağlan",
  grok: "Grok'a bağlan",
  opencode: "Sağlayıcıya bağlan",
};

export function openLogin(engine: EngineId): void {
  void Promise.resolve()
    .then(() => invokeCommand(loginCommand[engine], {}))
    .catch(() => {});
}

export function LoginButton({ engine }: { engine: EngineId }) {
  return (
    <button type="button" className="zelt-row rounded-md border border-(--color-border) px-2 py-1 text-xs font-medium" onClick={() => openLogin(engine)}>
      {LABEL[engine]}
    </button>
  );
}
