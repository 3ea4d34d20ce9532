// What the chat screens use of the rest of the page: navigation, toasts,
// opening outside addresses, the cards other screens render inside a message
// (report job, next step), the engine picker and the continue tiles' data.
// The application root installs the real ones; the defaults keep the chat
// usable on its own (and in tests).
import type { ComponentType } from "react";

import type { ContinueInputs } from "./continueTiles";
import type { NextStep } from "./types";

export interface ReportJobCardProps {
  jobId: string;
  yedekKonu?: string;
  yedekEtiket?: string;
  onYenidenBaslat?: () => void;
}

export interface NextStepCardProps {
  step: NextStep;
  stepKey: string;
  messageId?: string;
}

export interface ChatEnv {
  navigate(path: string): void;
  toast(kind: "info" | "error", title: string, text: string): void;
  // Title and printed page go to an in-app document tab when the address
  // opens as one.
  openExternal(url: string, title?: string, printedPage?: number): void;
  // Host of the public case-law portal whose decision pages open in the
  // preview pane.
  caseLawPortalHost: string;
  EnginePicker: ComponentType | null;
  ReportJobCard: ComponentType<ReportJobCardProps> | null;
  NextStepCard: ComponentType<NextStepCardProps> | null;
  // Resets a next-step proposal's stored state (keeping a dismissal).
  resetNextStep(conversationId: string | null, stepKey: string): void;
  useContinueInputs(): ContinueInputs;
  // Shows an in-app document tab.
  activateDocTab(id: string): void;
}

const noInputs: ContinueInputs = { analysis: null, docTab: null, conversations: [] };

const defaults: ChatEnv = {
  navigate: () => {},
  toast: (kind, title, text) => console[kind === "error" ? "error" : "info"](`${title}: ${text}`),
  openExternal: (url) => void window.open(url, "_blank", "noopener,noreferrer"),
  caseLawPortalHost: "karararama.yargitay.gov.tr",
  EnginePicker: null,
  ReportJobCard: null,
  NextStepCard: null,
  resetNextStep: () => {},
  useContinueInputs: () => noInputs,
  activateDocTab: () => {},
};

let env: ChatEnv = defaults;

export function installChatEnv(parts: Partial<ChatEnv>): void {
  env = { ...env, ...parts };
}

export function resetChatEnv(): void {
  env = defaults;
}

export function chatEnv(): ChatEnv {
  return env;
}
