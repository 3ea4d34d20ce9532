// Follows the account's notifications and announces a new unread one: a
// toast while the window has focus, a system notification otherwise. The
// first snapshot only records what already exists.
import { useEffect } from "react";

import { cloud } from "../../cloud";
import { listen } from "../../host/bridge";
import { invokeCommand } from "../../host/commands";
import { useToastStore } from "../../ui/toasts";
import { openNotification, safeNotificationLink, useNotificationStore, type NotificationItem } from "./store";

// The window shell's event for a click on a delivered system notification.
export const NOTIFICATION_ACTION_EVENT = "plugin:notification://action-performed";

// System notification ids, shared by every watcher of the page.
let nextSystemId = 1;

interface ActionPayload {
  actionId?: string;
  notification?: { id?: number };
}

export function NotificationWatcher({ uid }: { uid: string }) {
  useEffect(() => {
    let live = true;
    const byId = new Map<number, NotificationItem>();
    let unlistenAction: (() => void) | null = null;
    const registered = listen<ActionPayload>(NOTIFICATION_ACTION_EVENT, ({ payload }) => {
      const item = payload?.notification?.id !== undefined ? byId.get(payload.notification.id) : undefined;
      if (payload?.actionId === "tap" && item) openNotification(item);
    })
      .then((u) => {
        if (live) unlistenAction = u;
        else u();
      })
      .catch((e) => console.error("Bildirim tıklaması dinlenemedi:", e));

    useNotificationStore.setState({ uid, items: [] });
    const seen = new Set<string>();
    let first = true;

    const announce = (item: NotificationItem) => {
      if (document.hasFocus()) {
        useToastStore.getState().addToast({ type: "success", title: item.title ?? "", message: item.message, link: safeNotificationLink(item.link) });
        return;
      }
      const id = nextSystemId++;
      byId.set(id, item);
      void registered.then(() =>
        invokeCommand("plugin:notification|notify", { options: { id, title: item.title ?? "", body: item.message ?? "" } }).catch((e) =>
          console.error("macOS bildirimi gönderilemedi:", e),
        ),
      );
    };

    const unsubscribe = cloud().docs.onQuery(
      { collection: `notifications/${uid}/items`, orderBy: [["createdAt", "desc"]], limit: 30 },
      (snap) => {
        const items = snap.docs.map((d) => ({ ...(d.data as Omit<NotificationItem, "id">), id: d.id }));
        useNotificationStore.setState({ items });
        const fresh = items.filter((i) => !seen.has(i.id));
        for (const i of items) seen.add(i.id);
        if (first) {
          first = false;
          return;
        }
        const next = fresh.find((i) => !i.read);
        if (next && useNotificationStore.getState().enabled) announce(next);
      },
      (e) => console.error("Bildirimler dinlenemedi:", e),
    );

    return () => {
      live = false;
      unsubscribe();
      unlistenAction?.();
      useNotificationStore.setState({ uid: null, items: [] });
    };
  }, [uid]);
  return null;
}
