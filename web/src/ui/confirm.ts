// Awaitable confirmations: `await confirmDialog({title, ...})` is true when
// confirmed, false when cancelled, dismissed or replaced by a newer request.
import { create } from "zustand";

import { registerReset } from "../stores/registry";

export interface ConfirmRequest {
  title: string;
  message?: string;
  confirmLabel?: string;
  cancelLabel?: string;
  danger?: boolean;
  returnFocus?: HTMLElement | null;
}

interface Pending {
  id: number;
  request: ConfirmRequest;
  settle: (ok: boolean) => void;
}

export const useConfirmStore = create<{ pending: Pending | null }>(() => ({ pending: null }));

export function settleConfirm(ok: boolean): void {
  const p = useConfirmStore.getState().pending;
  if (!p) return;
  useConfirmStore.setState({ pending: null });
  p.settle(ok);
}

let requests = 0;

export function confirmDialog(request: ConfirmRequest): Promise<boolean> {
  const active = document.activeElement;
  const returnFocus = request.returnFocus !== undefined ? request.returnFocus : active instanceof HTMLElement && active !== document.body ? active : null;
  settleConfirm(false);
  return new Promise<boolean>((resolve) => {
    useConfirmStore.setState({ pending: { id: ++requests, request: { ...request, returnFocus }, settle: resolve } });
  });
}

registerReset(() => settleConfirm(false));
