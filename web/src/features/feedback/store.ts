// The feedback dialog's open flag and its unsent draft. The draft outlives
// closing the dialog (a lawyer may close it to take another screenshot);
// only a successful send, or another account, clears it.
import { create } from "zustand";

import { registerReset } from "../../stores/registry";

export const MAX_IMAGES = 5;

export type FeedbackCategory = "general" | "bug" | "suggestion" | "social_share";

export const CATEGORIES: Array<[FeedbackCategory, string]> = [
  ["general", "Genel"],
  ["bug", "Hatalı İçerik"],
  ["suggestion", "Özellik Önerisi"],
  ["social_share", "Paylaşım"],
];

export const useFeedbackDialogStore = create<{ open: boolean; setOpen: (open: boolean) => void }>((set) => ({
  open: false,
  setOpen: (open) => set({ open }),
}));

interface Draft {
  category: FeedbackCategory;
  text: string;
  images: Blob[];
  setCategory: (c: FeedbackCategory) => void;
  setText: (t: string) => void;
  addImages: (files: Blob[]) => void;
  removeImage: (index: number) => void;
  clear: () => void;
}

const empty = { category: "general" as FeedbackCategory, text: "", images: [] as Blob[] };

export const useFeedbackDraft = create<Draft>((set, get) => ({
  ...empty,
  setCategory: (category) => set({ category }),
  setText: (text) => set({ text }),
  addImages: (files) => set({ images: [...get().images, ...files].slice(0, MAX_IMAGES) }),
  removeImage: (index) => set({ images: get().images.filter((_, i) => i !== index) }),
  clear: () => set(empty),
}));

registerReset(() => {
  useFeedbackDialogStore.setState({ open: false });
  useFeedbackDraft.getState().clear();
});
