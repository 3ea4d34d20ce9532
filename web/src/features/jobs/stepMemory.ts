// What the window remembers of a next-step proposal: whether the user closed
// it and which job it started. Kept in sessionStorage per conversation and
// message, so a reload of the page keeps a dismissed card away.
//
// The message's place is its stored id when it has one; a list index would
// shift when older messages load above it, bringing a dismissed card back or
// offering a started job again. Messages of the current answer that have no
// stored id yet fall back to their index.

export interface StepMemory {
  dismissed?: boolean;
  jobId?: string;
  engine?: string;
}

const PREFIX = "zelt:step:";

export function stepStorageKey(conversationId: string | null, stepKey: string): string {
  return `${PREFIX}${conversationId || "yeni"}:${stepKey}`;
}

export function readStep(conversationId: string | null, stepKey: string): StepMemory {
  try {
    const raw = sessionStorage.getItem(stepStorageKey(conversationId, stepKey));
    if (!raw) return {};
    const value = JSON.parse(raw) as unknown;
    if (!value || typeof value !== "object" || Array.isArray(value)) return {};
    const v = value as Record<string, unknown>;
    const out: StepMemory = {};
    if (v.dismissed === true) out.dismissed = true;
    if (typeof v.jobId === "string" && v.jobId) out.jobId = v.jobId;
    if (typeof v.engine === "string") out.engine = v.engine;
    return out;
  } catch {
    return {};
  }
}

export function writeStep(conversationId: string | null, stepKey: string, memory: StepMemory): void {
  try {
    sessionStorage.setItem(stepStorageKey(conversationId, stepKey), JSON.stringify(memory));
  } catch {
    // Full or unavailable storage: the card forgets it after a reload.
  }
}

// Forgets the started job and keeps only the dismissal.
export function resetStep(conversationId: string | null, stepKey: string): void {
  const { dismissed } = readStep(conversationId, stepKey);
  writeStep(conversationId, stepKey, dismissed ? { dismissed } : {});
}
