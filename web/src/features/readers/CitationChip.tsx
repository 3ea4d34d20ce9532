// A citation chip of the advanced layout: a short court-and-number pill that
// opens a popover with the full citation, a copy button and "Kararı oku".
import { useContext, useEffect, useRef, useState } from "react";

import type { CitationChip as Chip } from "./advancedReport";
import { ReportContext } from "./reportContext";
import { useOutsidePress } from "../../ui/useOutsidePress";

export function CitationChip({ chip }: { chip: Chip }) {
  const { onCitationClick } = useContext(ReportContext);
  const [open, setOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  const ref = useRef<HTMLSpanElement>(null);

  useOutsidePress(ref, open, () => setOpen(false));

  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(t);
  }, [copied]);

  const copy = () => {
    navigator.clipboard?.writeText(chip.kunye).then(
      () => setCopied(true),
      () => undefined,
    );
  };

  return (
    <span ref={ref} className="ir-cip-wrap">
      <span
        role="button"
        tabIndex={0}
        className={open ? "ir-cip acik" : "ir-cip"}
        title={chip.kunye}
        onClick={() => setOpen((o) => !o)}
        onKeyDown={(e) => {
          if (e.key === "Enter") setOpen((o) => !o);
        }}
      >
        {chip.kisa}
        <span className="ir-cip-no">{chip.no}</span>
      </span>
      {open && (
        <span className="ir-pop" role="dialog">
          <span className="ir-pop-kunye">{chip.kunye}</span>
          <button type="button" className="ir-pop-btn" onClick={copy}>
            {copied ? "✓ Kopyalandı" : "Kopyala"}
          </button>
          {onCitationClick && (
            <button
              type="button"
              className="ir-pop-btn ir-pop-oku"
              onClick={() => {
                setOpen(false);
                onCitationClick(chip.no - 1, "");
              }}
            >
              Kararı oku
            </button>
          )}
        </span>
      )}
    </span>
  );
}
