// Work that must happen when the signed-in account changes, beyond the
// store resets (which every store registers in stores/registry.ts): a
// running chat stream stopped, the local conversation store re-scoped, the
// previous user's MCP token forgotten. Modules register here once.
export type UserChangeHook = (previousUid: string | null, uid: string | null) => void;

const hooks: UserChangeHook[] = [];

export function registerUserChangeHook(hook: UserChangeHook): void {
  hooks.push(hook);
}

export function runUserChangeHooks(previousUid: string | null, uid: string | null): void {
  for (const hook of hooks) {
    try {
      hook(previousUid, uid);
    } catch (e) {
      console.error("[zelt] hesap değişimi adımı başarısız:", e);
    }
  }
}
