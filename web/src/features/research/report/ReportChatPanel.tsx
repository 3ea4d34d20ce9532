// The report assistant: a floating button that opens a small chat about one
// report, rendered with the main chat's message, tool and composer parts.
import { Suspense, useEffect, useRef, useState } from "react";

import { confirmDialog } from "../../../ui/confirm";
import { fetchCaseDetail } from "../../chat/chatApi";
import { ChatComposer } from "../../chat/ChatComposer";
import { ChatMessage } from "../../chat/ChatMessage";
import { ToolCallItem } from "../../chat/ToolCallRow";
import type { PreviewCase, PreviewRecord } from "../../chat/types";
import { CaseDetailPreview } from "../../readers/lazy";
import { sendFromPanel, useReportChatStore } from "./reportChatStore";

const caseLine = (c: PreviewCase) => [c.daire, c.esas_no && `E. ${c.esas_no}`, c.karar_no && `K. ${c.karar_no}`, c.tarih].filter(Boolean).join(" · ");

function Preview({ data }: { data: PreviewRecord }) {
  const [busy, setBusy] = useState(false);
  const { openPreview } = useReportChatStore.getState();
  const openCase = async (c: PreviewCase) => {
    if (c.point_id === undefined) return;
    setBusy(true);
    try {
      const detail = await fetchCaseDetail(c.point_id, c.collection ?? null);
      if (detail) openPreview({ ...detail, type: "case_detail" });
    } finally {
      setBusy(false);
    }
  };
  if (data.type === "case_detail")
    return (
      <Suspense fallback={null}>
        <CaseDetailPreview {...(data as Record<string, never>)} />
      </Suspense>
    );
  if (data.type === "cases" && data.cases?.length)
    return (
      <div className="flex flex-col gap-2 text-sm">
        {data.title && <div className="font-medium">{data.title}</div>}
        {data.cases.map((c, i) => (
          <button key={i} type="button" disabled={busy || c.point_id === undefined} className="rounded-lg border border-(--color-border) p-2 text-left disabled:opacity-60" onClick={() => void openCase(c)}>
            <div className="text-xs font-medium">{caseLine(c)}</div>
            {c.summary && <div className="line-clamp-3 text-xs text-(--zelt-label)">{c.summary}</div>}
          </button>
        ))}
      </div>
    );
  if (data.type === "doktrin" && data.items?.length)
    return (
      <ul className="flex list-none flex-col gap-2 text-xs">
        {data.items.map((it, i) => (
          <li key={i}>
            {it.kunye || it.eser_id}
            {it.sayfa !== undefined && ` s. ${it.sayfa}`}
            {typeof it.url === "string" && /^https?:\/\//.test(it.url) && (
              <a href={it.url} target="_blank" rel="noopener noreferrer" className="ml-1 text-(--color-accent)">
                Kaynağı aç ↗
              </a>
            )}
          </li>
        ))}
      </ul>
    );
  return null;
}

export function ReportChatPanel({ reportType, reportId, title, enabled = true }: { reportType: string; reportId: string; title?: string; enabled?: boolean }) {
  const s = useReportChatStore();
  const list = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!enabled || !reportId) return;
    useReportChatStore.getState().bind(reportType, reportId);
    return () => {
      const now = useReportChatStore.getState();
      if (now.reportType === reportType && now.reportId === reportId) now.unbind();
    };
  }, [enabled, reportType, reportId]);
  useEffect(() => {
    if (s.panelOpen) void useReportChatStore.getState().loadMessages();
  }, [s.panelOpen, s.reportId]);
  useEffect(() => {
    if (list.current) list.current.scrollTop = list.current.scrollHeight;
  }, [s.messages.length, s.streamingText, s.activeTools]);
  if (!enabled || s.reportId !== reportId) return null;
  if (!s.panelOpen)
    return (
      <button type="button" title="Rapor Asistanı" className="fixed right-6 bottom-6 z-30 rounded-full bg-(--color-btn-primary) px-4 py-2 text-sm text-(--color-btn-primary-text) shadow-lg" onClick={() => s.setPanelOpen(true)} data-report-chat-open>
        Rapor hakkında sor{s.messages.length > 0 && ` (${s.messages.length})`}
      </button>
    );
  const newChat = async () => {
    if (await confirmDialog({ title: "Yeni Sohbet", message: "Bu rapor için sohbeti sıfırlayıp baştan başlamak istiyor musunuz?" })) await s.resetSession();
  };
  const openCase = async (pointId: number, collection?: string) => {
    const d = await fetchCaseDetail(pointId, collection ?? null).catch(() => null);
    if (d) useReportChatStore.getState().openPreview({ ...d, type: "case_detail" });
    return d !== null;
  };
  const retry = () => {
    const text = useReportChatStore.getState().takeRetry();
    if (text) void sendFromPanel(text, true);
  };
  return (
    <section className="fixed right-4 bottom-4 z-30 flex h-[min(560px,calc(100vh-2rem))] w-[min(400px,calc(100vw-2rem))] flex-col rounded-2xl border border-(--color-border) bg-(--color-card) shadow-2xl" data-report-chat>
      <header className="flex items-center gap-2 border-b border-(--color-border) px-3 py-2">
        <div className="min-w-0 flex-1">
          <div className="text-sm font-medium">Rapor Asistanı</div>
          <div className="truncate text-xs text-(--zelt-label)">{title || "Bu rapor hakkında"}</div>
        </div>
        {s.messages.length > 0 && (
          <button type="button" className="text-xs" onClick={() => void newChat()}>
            Yeni Sohbet
          </button>
        )}
        <button type="button" title="Küçült" aria-label="Küçült" onClick={() => s.setPanelOpen(false)}>
          –
        </button>
        <button type="button" title="Kapat" aria-label="Kapat" onClick={() => s.setPanelOpen(false)}>
          ×
        </button>
      </header>
      <div ref={list} className="min-h-0 flex-1 overflow-y-auto px-3 py-2">
        {s.previewOpen && s.previewData ? (
          <div className="flex flex-col gap-2">
            <button type="button" className="self-start text-xs text-(--color-accent)" onClick={s.closePreview}>
              ← Sohbete dön
            </button>
            <Preview data={s.previewData} />
          </div>
        ) : (
          <>
            {s.messages.length === 0 && !s.isStreaming && (
              <div className="p-4 text-center text-sm">
                <div className="font-medium">Bu rapor hakkında soru sorun</div>
                <p className="text-xs text-(--zelt-label)">Rapordaki kararların detayına bakabilirim, yeni araştırma başlatabilirim veya raporu yorumlayabilirim.</p>
              </div>
            )}
            {s.messages.map((m, i) => (
              <ChatMessage key={m.id + i} message={m} onRetry={i === s.messages.length - 1 && !s.isStreaming && m.retryText ? retry : undefined} onOpenPreview={s.openPreview} onOpenCase={openCase} />
            ))}
            {s.isStreaming && (
              <div data-streaming>
                {s.activeTools.map((t, i) => (
                  <ToolCallItem key={t.callId ?? i} name={t.name} args={t.args} summary={t.summary} status={t.status} preview={t.preview} onOpenPreview={s.openPreview} />
                ))}
                {s.streamingText ? <div className="text-sm whitespace-pre-wrap">{s.streamingText}</div> : s.activeTools.length === 0 && <div className="text-sm text-(--zelt-label)">Düşünüyor...</div>}
              </div>
            )}
          </>
        )}
      </div>
      <div className="border-t border-(--color-border) p-2">
        <ChatComposer onSend={(text) => void sendFromPanel(text)} disabled={s.isStreaming} streaming={s.isStreaming} onStop={s.stopStreaming} placeholder="Bu rapor hakkında sor..." />
      </div>
    </section>
  );
}
