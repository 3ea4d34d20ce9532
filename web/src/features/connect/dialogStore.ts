// Whether the connect dialog is open. Kept apart from the dialog's own
// state so the buttons that open it carry none of the dialog's code.
import { create } from "zustand";

import { registerReset } from "../../stores/registry";

export const useConnectDialogStore = create<{ open: boolean; setOpen: (open: boolean) => void }>((set) => ({
  open: false,
  setOpen: (open) => set({ open }),
}));

export function openConnectDialog(): void {
  useConnectDialogStore.getState().setOpen(true);
}

registerReset(() => useConnectDialogStore.setState({ open: false }));
