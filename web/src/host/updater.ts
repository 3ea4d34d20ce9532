// The host's updater: check for a newer signed release, then download and
// install it with progress. Progress arrives as host events and is handed
// to the caller's callback as {event: "Started", data: {contentLength}},
// {event: "Progress", data: {chunkLength}}, {event: "Finished"}.
import { invoke, listen } from "./bridge";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

type Found = { rid: number; currentVersion: string; version: string; date: string; body: string };
type ProgressPayload = DownloadEvent & { rid: number };

export const PROGRESS_EVENT = "zelt-updater-progress";

export class Update {
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string;
  readonly body: string;
  private readonly rid: number;

  constructor(found: Found) {
    this.rid = found.rid;
    this.currentVersion = found.currentVersion;
    this.version = found.version;
    this.date = found.date;
    this.body = found.body;
  }

  download(onEvent?: (e: DownloadEvent) => void): Promise<void> {
    return this.run("plugin:updater|download", onEvent);
  }

  install(): Promise<void> {
    return invoke<null>("plugin:updater|install", { rid: this.rid }).then(() => undefined);
  }

  downloadAndInstall(onEvent?: (e: DownloadEvent) => void): Promise<void> {
    return this.run("plugin:updater|download_and_install", onEvent);
  }

  private async run(cmd: string, onEvent?: (e: DownloadEvent) => void): Promise<void> {
    const rid = this.rid;
    const unlisten = onEvent
      ? await listen<ProgressPayload>(PROGRESS_EVENT, ({ payload }) => {
          if (payload?.rid !== rid) return;
          const { rid: _rid, ...event } = payload;
          if (event.event === "Started") {
            // The host sends null when the length is unknown.
            const length = (event as { data?: { contentLength?: number | null } }).data?.contentLength;
            onEvent({ event: "Started", data: length == null ? {} : { contentLength: length } });
          } else onEvent(event as DownloadEvent);
        })
      : () => {};
    try {
      await invoke<null>(cmd, { rid });
    } finally {
      unlisten();
    }
  }
}

// A newer release, or null when the running version is current.
export async function check(): Promise<Update | null> {
  const found = await invoke<Found | null>("plugin:updater|check");
  return found ? new Update(found) : null;
}
