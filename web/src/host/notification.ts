// Desktop notifications through the host, and the clicks on them.
import { invoke, listen, type Unlisten } from "./bridge";

export type NotificationOptions = { id?: number; title: string; body?: string };
export type Action = { actionTypeId: string; id: string; notification: NotificationOptions };

export const ACTION_EVENT = "plugin:notification://action-performed";

export function isPermissionGranted(): Promise<boolean> {
  return invoke<boolean>("plugin:notification|is_permission_granted");
}

export function requestPermission(): Promise<"granted" | "denied" | "default"> {
  return invoke("plugin:notification|request_permission");
}

export function sendNotification(options: NotificationOptions): Promise<void> {
  return invoke<null>("plugin:notification|notify", { options }).then(() => undefined);
}

// Calls `handler` when the user clicks a notification this app showed
// (action id "tap").
export function onAction(handler: (action: Action) => void): Promise<Unlisten> {
  return listen<Action>(ACTION_EVENT, (e) => handler(e.payload));
}
