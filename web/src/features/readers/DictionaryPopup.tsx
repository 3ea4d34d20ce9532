// The dictionary entry of a double-clicked word, next to the word.
import { useEffect, useRef, useState } from "react";

import { lookupDictionary, type DictionaryEntry } from "./dictionary";
import { useOutsidePress } from "../../ui/useOutsidePress";

export interface DictionaryPopupProps {
  word: string;
  sentence: string;
  lang: "de" | "en";
  position: { top: number; left: number };
  onClose: () => void;
  lookup?: typeof lookupDictionary;
}

const list = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string" && x !== "") : []);
const str = (v: unknown): string => (typeof v === "string" ? v : "");

function Entry({ e }: { e: DictionaryEntry }) {
  return (
    <>
      {str(e.turkce_karsilik) && (
        <div className="dict-box green">
          <div className="dict-label">Türkçe Karşılık</div>
          <strong>{str(e.turkce_karsilik)}</strong>
        </div>
      )}
      {str(e.aciklama) && <p>{str(e.aciklama)}</p>}
      <div className="dict-chips">
        {str(e.hukuk_dali) && <span className="dict-chip blue">{str(e.hukuk_dali)}</span>}
        {str(e.turkiye_karsiligi) && <span className="dict-chip orange">TR: {str(e.turkiye_karsiligi)}</span>}
        {list(e.kanun_referanslari).map((r, i) => (
          <span key={i} className="dict-chip blue">{r}</span>
        ))}
      </div>
      {str(e.rektion) && <div className="dict-box violet"><div className="dict-label">Rektion</div>{str(e.rektion)}</div>}
      {str(e.latin_origin) && <div className="dict-box rose"><div className="dict-label">Köken</div>{str(e.latin_origin)}</div>}
      {list(e.wortfamilie).length > 0 && (
        <div>
          <div className="dict-label">Kelime Ailesi</div>
          {list(e.wortfamilie).map((w, i) => (
            <span key={i} className="dict-chip purple">{w}</span>
          ))}
        </div>
      )}
      {list(e.kollokationen).length > 0 && (
        <div>
          <div className="dict-label">Kalıplar</div>
          {list(e.kollokationen).map((k, i) => (
            <div key={i}>{k}</div>
          ))}
        </div>
      )}
      {str(e.dikkat) && <div className="dict-box amber"><div className="dict-label">Dikkat</div>{str(e.dikkat)}</div>}
    </>
  );
}

export function DictionaryPopup({ word, sentence, lang, position, onClose, lookup = lookupDictionary }: DictionaryPopupProps) {
  const [state, setState] = useState<{ loading: boolean; error: string; entry: DictionaryEntry | null }>({ loading: true, error: "", entry: null });
  const ref = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let live = true;
    setState({ loading: true, error: "", entry: null });
    lookup(word, sentence, lang).then(
      (data) => live && setState({ loading: false, error: "", entry: data?.result && typeof data.result === "object" ? data.result : null }),
      (e: unknown) => live && setState({ loading: false, error: (e instanceof Error && e.message) || "Sözlük araması başarısız", entry: null }),
    );
    return () => {
      live = false;
    };
  }, [word, sentence, lang, lookup]);

  useOutsidePress(ref, true, onClose, { escape: true });

  return (
    <div ref={ref} className="dict-popup" role="dialog" style={{ top: position.top, left: position.left }}>
      <div className="dict-head">
        <span aria-hidden="true">📖</span>
        <strong>{word}</strong>
        <span className="dict-dir">{lang === "de" ? "DE→TR" : "EN→TR"}</span>
        <button type="button" aria-label="Kapat" onClick={onClose}>×</button>
      </div>
      <div className="dict-body">
        {state.loading ? (
          <div><span className="spinner" aria-hidden="true" /> Kaynaklar toplanıyor...</div>
        ) : state.error ? (
          <div className="dict-error">{state.error}</div>
        ) : state.entry ? (
          <Entry e={state.entry} />
        ) : (
          <div>Sonuç bulunamadı.</div>
        )}
      </div>
    </div>
  );
}
