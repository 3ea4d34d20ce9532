// Connects the chat and the readers to the rest of the page: the router,
// the toasts, the host's link opener, the cloud module's signed-in user and
// documents, and the backend client. Runs once, when the chat home's module
// is first loaded (the main layout always mounts it), so none of this code
// weighs on the main script.
import { useMemo } from "react";

import { analyzeCase } from "../../api/client";
import { openLink, registerDocumentOpener } from "../../boot/links";
import { cloud, hasCloud } from "../../cloud";
import { useToastStore } from "../../ui/toasts";
import { isInAppDocumentUrl, useDocTabsStore } from "../docs";
import { installChatCloud, installChatEnv, isParagraphedText, type ContinueInputs } from "../chat";
import { NextStepCard, ReportJobCard, resetStep } from "../jobs";
import { wireLocalEngines } from "../localEngines/chatRoot";
import { EnginePickerSlot } from "../localEngines/EnginePickerSlot";
import type { CaseAnalysisResult } from "../readers/analysis";
import { configureReaders } from "../readers/ports";
import { RECENT_CONVERSATIONS, useConversations, useDocumentAnalyses } from "../lists";
import { useRouterStore } from "../../services/router";

// A document id taken from outside (a stored conversation id) must stay one
// path segment: "a/../b" would name another document of the account.
const oneSegment = (id: string) => id !== "" && !id.includes("/") && id !== "." && id !== "..";

// The empty chat's "Kaldığın yerden" tiles: the newest case file, the last
// document tab and the newest conversations, from the same live lists the
// sidebar shows.
function useContinueInputs(): ContinueInputs {
  const { analyses } = useDocumentAnalyses();
  const { conversations } = useConversations(RECENT_CONVERSATIONS);
  const last = useDocTabsStore((s) => s.tabs[s.tabs.length - 1] ?? null);
  return useMemo(
    () => ({
      analysis: analyses[0] ?? null,
      docTab: last ? { id: last.id, title: last.title, lastPage: last.lastPage } : null,
      conversations: conversations.slice(0, 3),
    }),
    [analyses, last, conversations],
  );
}

let wired = false;

export function wireChat(): void {
  if (wired) return;
  wired = true;
  installChatEnv({
    navigate: (path) => useRouterStore.getState().navigate(path),
    toast: (kind, title, text) => void useToastStore.getState().addToast({ type: kind, title, message: text }),
    openExternal: (url, title, page) => void openLink(url, title, page),
    EnginePicker: EnginePickerSlot,
    ReportJobCard,
    NextStepCard,
    resetNextStep: resetStep,
    activateDocTab: (id) => useDocTabsStore.getState().activate(id),
    useContinueInputs,
  });
  // PDF links open as in-app document tabs.
  registerDocumentOpener({
    matches: isInAppDocumentUrl,
    open: (url, title, page) => useDocTabsStore.getState().open(url, title, page),
  });
  installChatCloud({
    currentUid: () => (hasCloud() ? (cloud().auth.currentUser()?.uid ?? null) : null),
    readConversation: async (uid, conversationId) => {
      if (!oneSegment(uid) || !oneSegment(conversationId)) return null;
      const snap = await cloud().docs.get(`users/${uid}/conversations/${conversationId}`);
      return snap.exists ? snap.data : null;
    },
    listDocumentAnalyses: async (uid, limit) => {
      if (!oneSegment(uid)) return [];
      const snap = await cloud().docs.query({ collection: `users/${uid}/document-analyses`, orderBy: [["createdAt", "desc"]], limit });
      return snap.docs.map((d) => ({ ...d.data, id: d.id }));
    },
  });
  wireLocalEngines();
  configureReaders({
    isParagraphedText: (text) => isParagraphedText(text),
    analyzeCase: async (caseText, meta) => (await analyzeCase(caseText, meta)) as CaseAnalysisResult,
  });
}
