// The left column: the product's mark, the main places and the account's
// notifications. The full sidebar (conversations, account menu) grows here.
import { useAuth } from "../auth/AuthProvider";
import { ConnectMenuButton } from "../connect";
import { NotificationBell } from "../notifications/NotificationBell";
import { AppLink } from "./AppLink";

// The chat's code loads with the home screen; the button waits for it.
function newConversation() {
  void import("../chat/conversations").then((m) => m.startNewConversation());
}

const PLACES: Array<[string, string]> = [
  ["/dashboard", "Sohbet"],
  ["/dashboard/reports/decision-analysis", "Raporlar"],
  ["/dashboard/dava", "Dosyalar"],
  ["/dashboard/dilekce", "Dilekçe Yaz"],
];

export function Sidebar() {
  const { user, logout } = useAuth();
  return (
    <nav aria-label="Kenar çubuğu" className="flex w-60 shrink-0 flex-col gap-1 border-r border-(--zelt-sidebar-border) bg-(--zelt-sidebar) p-3">
      <p data-zelt-drag-region className="px-2 pb-4 pt-6 font-display text-xl font-medium">
        velorin
      </p>
      <button type="button" className="zelt-row rounded-lg px-2 py-1.5 text-left text-sm font-medium" onClick={newConversation}>
        Yeni sohbet
      </button>
      {PLACES.map(([href, label]) => (
        <AppLink key={href} href={href} className="zelt-row rounded-lg px-2 py-1.5 text-sm">
          {label}
        </AppLink>
      ))}
      <div className="flex-1" />
      <ConnectMenuButton className="zelt-row rounded-lg px-2 py-1.5 text-left text-sm" />
      <NotificationBell />
      <div className="flex items-center justify-between gap-2 px-2 pt-2 text-xs text-(--zelt-label)">
        <span className="truncate">{user?.email}</span>
        <button type="button" className="zelt-btn-small" onClick={() => void logout().catch(() => {})}>
          Çıkış yap
        </button>
      </div>
    </nav>
  );
}
