// The two per-conversation context stores: the case file attached to the
// conversation and the finished report bound to it. Both follow the open
// conversation and restore themselves from its cloud document; a read that
// finishes after the user moved on is dropped.
import { create } from "zustand";

import { registerReset } from "../../stores/registry";
import { bagliDosyaKaldir, raporBaglantisiniKaldir, raporuBagla, type BoundReport } from "./chatApi";
import { chatCloud } from "./chatCloud";
import { useChatStore } from "./chatStore";

export interface AttachedFile {
  convId: string | null;
  id: string;
  baslik: string;
}

interface AttachedFileState {
  bagli: AttachedFile | null;
  hedef: string | null;
  hazir: Promise<void>;
  bagla(convId: string | null, id: string, baslik: string): void;
  kaldir(): void;
  sohbetDegisti(conversationId: string | null): void;
}

const settled = Promise.resolve();

export const useAttachedFileStore = create<AttachedFileState>()((set, get) => ({
  bagli: null,
  hedef: null,
  hazir: settled,

  bagla: (convId, id, baslik) => set({ bagli: { convId, id, baslik } }),

  kaldir() {
    const held = get().bagli;
    set({ bagli: null });
    if (held?.convId) bagliDosyaKaldir(held.convId).catch(() => {});
  },

  sohbetDegisti(conversationId) {
    set({ hedef: conversationId });
    const held = get().bagli;
    if (held && held.convId === conversationId) return;
    // A file attached before the conversation existed follows it into its
    // first id.
    if (held && held.convId === null && conversationId && useChatStore.getState().messages.length > 0) {
      set({ bagli: { ...held, convId: conversationId } });
      return;
    }
    set({ bagli: null });
    const uid = chatCloud().currentUid();
    if (!conversationId || !uid) {
      set({ hazir: settled });
      return;
    }
    const read = (async () => {
      try {
        const doc = await chatCloud().readConversation(uid, conversationId);
        const file = doc?.bagliDosya as { id?: unknown; baslik?: unknown } | undefined;
        if (!file || typeof file.id !== "string" || !file.id) return;
        if (get().bagli !== null || get().hedef !== conversationId) return;
        const baslik = typeof file.baslik === "string" && file.baslik ? file.baslik : "Dava dosyası";
        set({ bagli: { convId: conversationId, id: file.id, baslik } });
      } catch {
        // The attachment is restored on the next visit.
      }
    })();
    set({ hazir: read });
  },
}));

interface BoundReportState {
  convId: string | null;
  bagli: BoundReport | null;
  sohbetDegisti(conversationId: string | null): void;
  bagla(conversationId: string, body: { searchId: string } | { jobId: string }): Promise<void>;
  kaldir(): void;
}

export const useBoundReportStore = create<BoundReportState>()((set, get) => ({
  convId: null,
  bagli: null,

  sohbetDegisti(conversationId) {
    if (conversationId === get().convId) return;
    set({ convId: conversationId, bagli: null });
    const uid = chatCloud().currentUid();
    if (!conversationId || !uid) return;
    void (async () => {
      try {
        const doc = await chatCloud().readConversation(uid, conversationId);
        const report = doc?.bagliRapor as BoundReport | undefined;
        if (report?.searchId && get().convId === conversationId) set({ bagli: report });
      } catch {
        // Shown again on the next visit.
      }
    })();
  },

  async bagla(conversationId, body) {
    const record = await raporuBagla(conversationId, body);
    const current = get().convId;
    if (current === conversationId || current === null) set({ convId: conversationId, bagli: record });
  },

  kaldir() {
    const { convId } = get();
    set({ bagli: null });
    if (convId) raporBaglantisiniKaldir(convId).catch(() => {});
  },
}));

registerReset(() => {
  useAttachedFileStore.setState({ bagli: null, hedef: null, hazir: settled });
  useBoundReportStore.setState({ convId: null, bagli: null });
});
