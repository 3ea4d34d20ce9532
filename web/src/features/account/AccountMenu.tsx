// The account menu: who is signed in, the theme, the update row, the
// account's actions and signing out. Opens above its trigger.
import { useEffect, useRef, useState } from "react";

import { useThemeStore, type ThemeChoice } from "../../boot/theme";
import { isStaffAccount } from "../../services/staff";
import { invokeCommand } from "../../host/commands";
import { useOutsidePress } from "../../ui/useOutsidePress";
import { useAuth } from "../auth/AuthProvider";
import { listLocalConversations } from "../localEngines/store";
import { UpdateMenuRow } from "../updates/UpdateViews";
import { useConnectDialogStore } from "./connectDialogStore";
import { initials } from "./initials";
import { LocalDataWipeDialog } from "./localDataWipe";

const THEMES: Array<[ThemeChoice, string]> = [
  ["system", "Sistem"],
  ["light", "Açık"],
  ["dark", "Koyu"],
];

// Asks the host once per opening whether local engine data exists; an
// answer that arrives after the menu closed is dropped, a failure is false.
function useLocalDataPresent(open: boolean): boolean {
  const [present, setPresent] = useState(false);
  useEffect(() => {
    if (!open) return;
    let live = true;
    setPresent(false);
    invokeCommand("local_data_present", {}).then(
      (v) => live && setPresent(v === true),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [open]);
  return open && present;
}

// The earlier version's conversations are looked for only when the menu
// opens, so their module stays out of the chat's first script.
const legacyPart = () => import("../localEngines/legacy");

function useLegacyPresent(uid: string | null, open: boolean): boolean {
  const [present, setPresent] = useState(false);
  useEffect(() => {
    if (!uid || !open) return setPresent(false);
    let live = true;
    void legacyPart().then((m) => live && setPresent(m.listLegacyConversations().length > 0));
    return () => {
      live = false;
    };
  }, [uid, open]);
  return present;
}

export function AccountMenu({ compact = false }: { compact?: boolean }) {
  const { firebaseUser, user, logout } = useAuth();
  const theme = useThemeStore();
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const localPresent = useLocalDataPresent(open);
  useOutsidePress(ref, open, () => setOpen(false), { escape: true });

  const email = String(user?.email ?? firebaseUser?.email ?? "");
  const name = String(user?.displayName ?? "").trim();
  const label = name || email;
  const staff = isStaffAccount(user?.email);
  const legacy = useLegacyPresent(firebaseUser?.uid ?? null, open);
  const canWipe = staff || localPresent || (open && listLocalConversations().length > 0);
  const act = (fn: () => void) => () => {
    setOpen(false);
    fn();
  };
  const item = "zelt-row block w-full px-3 py-2 text-left text-sm";

  return (
    <div ref={ref} className="relative">
      {open && (
        <div role="menu" aria-label="Hesap" className="absolute bottom-full left-0 z-40 mb-2 w-64 rounded-xl border border-(--color-border) bg-(--color-card) py-1 shadow-xl">
          <div className="px-3 py-2">
            <p className="truncate text-sm font-semibold">{name || "Hesap"}</p>
            <p className="truncate text-xs text-(--zelt-label)">{email}</p>
          </div>
          <div className="px-3 py-1">
            <p className="pb-1 text-xs text-(--zelt-label)">Görünüm</p>
            <div className="flex rounded-lg bg-(--zelt-field) p-0.5" role="group" aria-label="Görünüm">
              {THEMES.map(([value, text]) => (
                <button
                  key={value}
                  type="button"
                  aria-pressed={theme.choice === value}
                  className={`flex-1 rounded-md py-1 text-xs ${theme.choice === value ? "bg-(--color-card) shadow" : ""}`}
                  onClick={() => theme.set(value)}
                >
                  {text}
                </button>
              ))}
            </div>
          </div>
          <UpdateMenuRow />
          {staff && (
            <button type="button" role="menuitem" className={item} onClick={act(() => useConnectDialogStore.getState().setOpen(true))}>
              Yapay zekâna bağla
            </button>
          )}
          {legacy && firebaseUser && (
            <button type="button" role="menuitem" className={item} onClick={act(() => void legacyPart().then((m) => m.promptLegacyMigration(firebaseUser.uid, { returnFocus: trigger.current })))}>
              Eski sohbetleri bu hesaba al
            </button>
          )}
          {canWipe && (
            <button type="button" role="menuitem" className={item} onClick={act(() => void LocalDataWipeDialog(trigger.current))}>
              Yerel sohbet verilerini sil
            </button>
          )}
          <button type="button" role="menuitem" className={item} onClick={act(() => void logout().catch(() => {}))}>
            Çıkış yap
          </button>
        </div>
      )}
      <button
        ref={trigger}
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={compact ? `Hesap: ${label}` : undefined}
        title={compact ? label : undefined}
        className={compact ? "zelt-row flex h-[34px] w-[34px] items-center justify-center rounded-full" : "zelt-row flex w-full items-center gap-2 rounded-lg px-2 py-1.5 text-left"}
        onClick={() => setOpen((o) => !o)}
      >
        <span className={`flex shrink-0 items-center justify-center rounded-full bg-(--zelt-tile) text-xs font-semibold ${compact ? "h-[34px] w-[34px]" : "h-[30px] w-[30px]"}`}>
          {initials(label)}
        </span>
        {!compact && <span className="truncate text-sm">{label}</span>}
      </button>
    </div>
  );
}
