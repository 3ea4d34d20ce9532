// Short messages in the window's top-right corner; each leaves after 5 s.
// Callable from anywhere: useToastStore.getState().addToast({...}).
import { create } from "zustand";

import { registerReset } from "../stores/registry";

export type ToastType = "success" | "info" | "error";

export interface Toast {
  id: string;
  type: ToastType;
  title: string;
  message?: string;
  link?: string; // in-app path
}

export const TOAST_LIFETIME_MS = 5000;

interface ToastState {
  toasts: Toast[];
  addToast: (toast: Omit<Toast, "id">) => string;
  removeToast: (id: string) => void;
}

let counter = 0;

export const useToastStore = create<ToastState>((set, get) => ({
  toasts: [],
  addToast: (toast) => {
    counter += 1;
    const id = `toast-${counter}-${Date.now()}`;
    set({ toasts: [...get().toasts, { ...toast, id }] });
    setTimeout(() => get().removeToast(id), TOAST_LIFETIME_MS);
    return id;
  },
  removeToast: (id) => set({ toasts: get().toasts.filter((t) => t.id !== id) }),
}));

registerReset(() => useToastStore.setState({ toasts: [] }));
