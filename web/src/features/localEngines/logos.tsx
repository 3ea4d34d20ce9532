// The engines' marks, drawn for this app: square 24 × 24 images shown at
// 15 px. Claude's keeps its colour; Antigravity's is an image of its own;
// the others take the text colour and so follow the dark theme.
import type { ReactElement, SVGProps } from "react";

import agyMark from "./logos/agy.svg";
import type { EngineId } from "./store";

type Mark = (props: { className?: string }) => ReactElement;

const svg = (paths: ReactElement, extra: SVGProps<SVGSVGElement> = {}): Mark =>
  function EngineMark({ className }) {
    return (
      <svg viewBox="0 0 24 24" width={15} height={15} aria-hidden className={className} fill="currentColor" {...extra}>
        {paths}
      </svg>
    );
  };

export const engineLogos: Record<EngineId, Mark> = {
  claude: svg(
    <path d="M12 2.5 13.4 9l5.9-3.2-4 5.2 6.2 1.1-6.3 1.6 4.2 5-5.8-3.1L12 21.5 10.6 15l-5.9 3.3 4-5.3-6.2-1 6.3-1.7-4.2-4.9 5.8 3.1z" />,
    { fill: "#D97757" },
  ),
  codex: svg(
    <path d="M12 2.8 20 7.4v9.2l-8 4.6-8-4.6V7.4zm0 2.3L6 8.6v6.8l6 3.5 6-3.5V8.6zm-2.7 4.4 3 2.5-3 2.5-1-1.2 1.6-1.3-1.6-1.3zm3.2 4.2h3.2v1.5h-3.2z" />,
  ),
  agy: function AgyMark({ className }) {
    return <img src={agyMark} width={15} height={15} alt="" aria-hidden className={className} />;
  },
  grok: svg(<path d="M4 20 17.5 3.5h2.6L6.6 20zm2.4-15.5h3l9.4 11.6-1.5 1.8zm9.8 9.6 2.3-2.8V20h-2.3z" />),
  cursor: svg(<path d="M12 2 21 7v10l-9 5-9-5V7zm0 2.3L5.2 8.1 12 12l6.8-3.9zM5 9.8v6.1l6 3.4v-6.1z" />),
  opencode: svg(<path d="M5 4h14v16H5zm2.2 2.2v11.6h9.6V6.2zm2 2h5.6v7.6H9.2z" fillRule="evenodd" />),
};

// The service's own mark: a serif "a".
export function ServiceMark({ className }: { className?: string }) {
  return (
    <span aria-hidden className={`inline-flex h-[15px] w-[15px] items-center justify-center font-serif text-[15px] leading-none ${className ?? ""}`}>
      a
    </span>
  );
}
