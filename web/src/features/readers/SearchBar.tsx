import { useEffect, useRef } from "react";

export interface SearchBarProps {
  term: string;
  onTerm: (term: string) => void;
  total: number;
  current: number;
  onMove: (step: 1 | -1) => void;
  onClose: () => void;
  stickyTop: number;
}

export function SearchBar({ term, onTerm, total, current, onMove, onClose, stickyTop }: SearchBarProps) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  return (
    <div className="case-search-bar" style={{ top: stickyTop }}>
      <input
        ref={input}
        value={term}
        placeholder="Metinde ara..."
        onChange={(e) => onTerm(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape") onClose();
          else if (e.key === "Enter" && total > 0) {
            e.preventDefault();
            onMove(e.shiftKey ? -1 : 1);
          }
        }}
      />
      {term.length >= 2 &&
        (total > 0 ? (
          <span className="case-search-count">
            {current + 1} / {total}
          </span>
        ) : (
          <span className="case-search-none">Sonuç yok</span>
        ))}
      {total > 1 && (
        <>
          <button type="button" title="Önceki (Shift+Enter)" onClick={() => onMove(-1)}>↑</button>
          <button type="button" title="Sonraki (Enter)" onClick={() => onMove(1)}>↓</button>
        </>
      )}
      <button type="button" aria-label="Aramayı kapat" onClick={onClose}>×</button>
    </div>
  );
}
