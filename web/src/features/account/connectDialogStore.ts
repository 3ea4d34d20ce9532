// Whether the connect dialog (linking the user's own AI clients to the
// service) shows. Set by the account menu and the engine widgets.
import { create } from "zustand";

import { registerReset } from "../../stores/registry";

export const useConnectDialogStore = create<{ open: boolean; setOpen: (open: boolean) => void }>((set) => ({
  open: false,
  setOpen: (open) => set({ open }),
}));

registerReset(() => useConnectDialogStore.setState({ open: false }));
