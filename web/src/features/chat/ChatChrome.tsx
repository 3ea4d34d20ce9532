// The smaller pieces around the chat: the bound report chip, the button that
// loads older messages, the welcome heading and the continue tiles.
import { FileTextIcon, XIcon } from "@phosphor-icons/react";
import { useEffect, useRef } from "react";

import { chatEnv } from "./chatEnv";
import { useChatStore } from "./chatStore";
import { useBoundReportStore } from "./contextStores";
import { continueTiles, type Tile } from "./continueTiles";

export function BoundReportChip() {
  const bagli = useBoundReportStore((s) => s.bagli);
  const streaming = useChatStore((s) => s.isStreaming);
  if (!bagli) return null;
  const title = bagli.baslik ?? "";
  return (
    <span className="zelt-chip zelt-report-chip" title={`Bağlı rapor: ${title}`}>
      <FileTextIcon aria-hidden />
      <span className="zelt-chip-text">{title}</span>
      <button
        type="button"
        title="Raporu sohbetten kaldır"
        aria-label="Raporu sohbetten kaldır"
        disabled={streaming}
        onClick={() => useBoundReportStore.getState().kaldir()}
      >
        <XIcon aria-hidden />
      </button>
    </span>
  );
}

function scrollParent(start: HTMLElement | null): HTMLElement | null {
  for (let el = start?.parentElement ?? null; el; el = el.parentElement) {
    const overflow = getComputedStyle(el).overflowY;
    if (overflow === "auto" || overflow === "scroll") return el;
  }
  return null;
}

interface Anchor {
  scroller: HTMLElement;
  fromBottom: number;
  firstId: string;
}

// Loading older messages keeps the message the user was reading in place:
// the scroller's distance from its bottom is restored once the older page
// is in.
export function LoadOlderButton() {
  const hasOlder = useChatStore((s) => s.hasOlder);
  const loading = useChatStore((s) => s.loadingOlder);
  const firstId = useChatStore((s) => s.messages[0]?.id ?? null);
  const self = useRef<HTMLButtonElement>(null);
  const anchor = useRef<Anchor | null>(null);

  useEffect(() => {
    const held = anchor.current;
    if (!held || held.firstId === firstId) return;
    anchor.current = null;
    const ids = useChatStore.getState().messages.map((m) => m.id);
    if (ids.indexOf(held.firstId) > 0) {
      held.scroller.scrollTop = held.scroller.scrollHeight - held.fromBottom;
    }
  }, [firstId]);

  if (!hasOlder) return null;
  const load = async () => {
    const scroller = scrollParent(self.current);
    const before = useChatStore.getState().messages[0]?.id ?? null;
    if (scroller && before) anchor.current = { scroller, fromBottom: scroller.scrollHeight - scroller.scrollTop, firstId: before };
    await useChatStore.getState().loadOlderMessages();
    if (useChatStore.getState().messages[0]?.id === before) anchor.current = null;
  };
  return (
    <button ref={self} type="button" className="zelt-load-older" disabled={loading} onClick={load}>
      {loading ? "Yükleniyor…" : "Daha eski mesajları yükle"}
    </button>
  );
}

export function greetingFor(hour: number): string {
  if (hour < 5) return "İyi geceler.";
  if (hour < 12) return "Günaydın.";
  if (hour < 18) return "İyi günler.";
  return "İyi akşamlar.";
}

export function dateLine(now: Date): string {
  const weekday = now.toLocaleDateString("tr-TR", { weekday: "long" });
  const day = now.toLocaleDateString("tr-TR", { day: "numeric", month: "long" });
  return `${weekday} · ${day}`.toLocaleUpperCase("tr-TR");
}

export function WelcomeHeading() {
  const now = new Date();
  return (
    <div className="zelt-welcome">
      <div className="zelt-welcome-date">{dateLine(now)}</div>
      <h1 className="zelt-welcome-greeting">
        {greetingFor(now.getHours())} <em>Bugün neyi araştıralım?</em>
      </h1>
    </div>
  );
}

export function ContinueTiles({ onOpenConversation }: { onOpenConversation: (id: string) => void }) {
  const inputs = chatEnv().useContinueInputs();
  const tiles = continueTiles(inputs);
  if (tiles.length === 0) return null;
  const run = (tile: Tile) => {
    if (tile.action.kind === "navigate") chatEnv().navigate(tile.action.path);
    else if (tile.action.kind === "tab") chatEnv().activateDocTab(tile.action.id);
    else onOpenConversation(tile.action.id);
  };
  return (
    <section className="zelt-continue" aria-label="Kaldığın yerden">
      <h2>Kaldığın yerden</h2>
      <div className="zelt-continue-grid">
        {tiles.map((tile) => (
          <button key={tile.key} type="button" className="zelt-tile" onClick={() => run(tile)}>
            <span className="zelt-tile-kicker" style={{ color: tile.color }}>
              {tile.kicker}
            </span>
            <span className="zelt-tile-title">{tile.title}</span>
          </button>
        ))}
      </div>
    </section>
  );
}
