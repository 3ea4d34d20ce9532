// The small interface store: layout wishes of screens that are not the
// chat home. The research screens and the case file set `sidebarCollapsed`
// while they show; nothing reads it in this build.
import { create } from "zustand";

interface InterfaceState {
  sidebarCollapsed: boolean;
}

export const useInterfaceStore = create<InterfaceState>(() => ({ sidebarCollapsed: false }));

export function setSidebarCollapsed(flag: boolean): void {
  useInterfaceStore.setState({ sidebarCollapsed: flag });
}
