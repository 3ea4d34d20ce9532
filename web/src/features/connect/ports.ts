// What the connect dialog uses of the rest of the page: the host bridge,
// the link opener, the user's MCP token and the engine choice (both owned
// by the local-engine chat, which installs them when it loads), the
// clipboard and the clock. Tests install fakes.
import { invoke, listen, type EventHandler, type Unlisten } from "../../host/bridge";
import { openExternalUrl } from "../../services/opener";

export interface ConnectPorts {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): Promise<Unlisten>;
  openUrl(url: string): Promise<void>;
  storedMcpToken(): string | null;
  setEngineChoice(choice: string): void;
  writeClipboard(text: string): Promise<void>;
  now(): number;
}

const defaults: ConnectPorts = {
  invoke: (cmd, args) => invoke(cmd, args),
  listen: (event, handler) => listen(event, handler),
  openUrl: (url) => openExternalUrl(url),
  storedMcpToken: () => null,
  setEngineChoice: () => {},
  writeClipboard: (text) => navigator.clipboard.writeText(text),
  now: () => Date.now(),
};

let ports: ConnectPorts = defaults;

export function installConnectPorts(parts: Partial<ConnectPorts>): void {
  ports = { ...ports, ...parts };
}

export function resetConnectPorts(): void {
  ports = defaults;
}

export function connectPorts(): ConnectPorts {
  return ports;
}

export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return String(e);
}
