// The user's notifications (notifications/{uid}/items, written by the
// service): the newest 30, and whether a finished report is announced.
import { create } from "zustand";

import { cloud, type CloudTimestamp } from "../../cloud";
import { readText, writeText } from "../../services/storage";
import { registerReset } from "../../stores/registry";
import { useRouterStore } from "../../services/router";

export interface NotificationItem {
  id: string;
  title?: string;
  message?: string;
  link?: string;
  read?: boolean;
  createdAt?: CloudTimestamp | null;
}

export const NOTIFY_KEY = "zelt:notify";

function storedEnabled(): boolean {
  return readText(NOTIFY_KEY) !== "off";
}

interface NotificationState {
  uid: string | null;
  items: NotificationItem[];
  enabled: boolean;
  setEnabled: (on: boolean) => void;
}

export const useNotificationStore = create<NotificationState>((set) => ({
  uid: null,
  items: [],
  enabled: storedEnabled(),
  setEnabled: (on) => {
    writeText(NOTIFY_KEY, on ? "on" : "off", { notify: false });
    set({ enabled: on });
  },
}));

// The preference belongs to the device, the list to the account.
registerReset(() => useNotificationStore.setState({ uid: null, items: [] }));

export function safeNotificationLink(link: unknown): string {
  return typeof link === "string" && link.startsWith("/") && !link.startsWith("//") ? link : "/dashboard";
}

export async function markNotificationsRead(ids: string[]): Promise<void> {
  const uid = useNotificationStore.getState().uid;
  if (!uid || ids.length === 0) return;
  try {
    if (ids.length === 1) await cloud().docs.update(`notifications/${uid}/items/${ids[0]}`, { read: true });
    else {
      const b = cloud().docs.batch();
      for (const id of ids) b.update(`notifications/${uid}/items/${id}`, { read: true });
      await b.commit();
    }
  } catch (e) {
    console.error("Bildirim okundu işaretlenemedi:", e);
  }
}

export function openNotification(item: NotificationItem): void {
  if (!item.read) void markNotificationsRead([item.id]);
  useRouterStore.getState().navigate(safeNotificationLink(item.link));
}

// "şimdi", "5 dk", "3 sa", "2 gün", else the date ("4 Mar").
export function ageLabel(createdAt: CloudTimestamp | null | undefined, now: number = Date.now()): string {
  if (!createdAt || typeof createdAt.toMillis !== "function") return "";
  const ms = createdAt.toMillis();
  const minutes = Math.floor((now - ms) / 60_000);
  if (minutes < 1) return "şimdi";
  if (minutes < 60) return `${minutes} dk`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} sa`;
  const days = Math.floor(hours / 24);
  if (days < 7) return `${days} gün`;
  return new Date(ms).toLocaleDateString("tr-TR", { day: "numeric", month: "short" });
}
