// The composer's case-file attachment: a chip for the attached file, or a
// button with a menu of the user's newest document analyses.
import { FolderSimpleIcon, PaperclipIcon, XIcon } from "@phosphor-icons/react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";

import { timeMillis } from "../../services/time";
import { chatCloud } from "./chatCloud";
import { useChatStore } from "./chatStore";
import { useAttachedFileStore } from "./contextStores";
import { menuPlacement, type Placement } from "./menuPlacement";

interface MenuEntry {
  id: string;
  title: string;
  date: string;
}

function entryDate(value: unknown): string {
  const ms = timeMillis(value);
  if (ms === null) return "";
  return new Date(ms).toLocaleDateString("tr-TR", { day: "numeric", month: "short", year: "numeric" });
}

async function loadEntries(): Promise<MenuEntry[]> {
  const uid = chatCloud().currentUid();
  if (!uid) return [];
  try {
    const docs = await chatCloud().listDocumentAnalyses(uid, 20);
    return docs.map((doc) => ({
      id: String(doc.id ?? ""),
      title: String(doc.title || doc.userIntent || "Adsız dosya"),
      date: entryDate(doc.createdAt),
    }));
  } catch {
    return [];
  }
}

export function AttachCaseFileButton() {
  const bagli = useAttachedFileStore((s) => s.bagli);
  const streaming = useChatStore((s) => s.isStreaming);
  const [open, setOpen] = useState(false);
  const [entries, setEntries] = useState<MenuEntry[] | null>(null);
  const [placement, setPlacement] = useState<Placement | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const loadStarted = useRef(false);

  useLayoutEffect(() => {
    if (!open) return;
    const place = () => {
      const rect = button.current?.getBoundingClientRect();
      if (rect) setPlacement(menuPlacement(rect, window.innerWidth, window.innerHeight));
    };
    place();
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    return () => {
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
    };
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (button.current?.contains(target) || menu.current?.contains(target)) return;
      setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  if (bagli) {
    return (
      <span className="zelt-chip zelt-file-chip" title={bagli.baslik}>
        <FolderSimpleIcon aria-hidden />
        <span className="zelt-chip-text">{bagli.baslik}</span>
        <button
          type="button"
          title="Dosyayı sohbetten kaldır"
          aria-label="Dosyayı sohbetten kaldır"
          disabled={streaming}
          onClick={() => useAttachedFileStore.getState().kaldir()}
        >
          <XIcon aria-hidden />
        </button>
      </span>
    );
  }

  const toggle = () => {
    if (!open && !loadStarted.current) {
      loadStarted.current = true;
      void loadEntries().then(setEntries);
    }
    setOpen(!open);
  };
  const choose = (entry: MenuEntry) => {
    useAttachedFileStore.getState().bagla(useChatStore.getState().conversationId, entry.id, entry.title);
    setOpen(false);
  };

  return (
    <>
      <button
        ref={button}
        type="button"
        className="zelt-attach"
        aria-haspopup="menu"
        aria-expanded={open}
        disabled={streaming}
        onClick={toggle}
      >
        <PaperclipIcon aria-hidden /> Dava dosyası ekle
      </button>
      {open &&
        placement &&
        createPortal(
          <div className="zelt-menu-layer">
            <div
              ref={menu}
              className="zelt-attach-menu"
              data-upward={placement.upward}
              style={{
                left: placement.left,
                width: placement.width,
                maxHeight: placement.maxHeight,
                top: placement.top,
                bottom: placement.bottom,
              }}
            >
              <p className="zelt-menu-note">Dosya araştırmanızdaki bulgular üzerinden konuşmak için bir dosya seçin.</p>
              {entries === null ? (
                <p className="zelt-menu-note">Yükleniyor…</p>
              ) : entries.length === 0 ? (
                <p className="zelt-menu-note">Henüz dosya araştırmanız yok.</p>
              ) : (
                <ul role="menu">
                  {entries.map((entry) => (
                    <li key={entry.id} role="menuitem" tabIndex={0} onClick={() => choose(entry)} onKeyDown={(e) => e.key === "Enter" && choose(entry)}>
                      <span className="zelt-menu-title">{entry.title}</span>
                      <span className="zelt-menu-date">{entry.date}</span>
                    </li>
                  ))}
                </ul>
              )}
            </div>
          </div>,
          document.body,
        )}
    </>
  );
}
