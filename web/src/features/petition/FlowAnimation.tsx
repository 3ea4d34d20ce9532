// The petition flow on a canvas: file, pages, topics, synthesis and the
// petition as five columns whose nodes and edges light up as the job's
// phase advances. Pure drawing; the layout is `flowLayout`.
import { useEffect, useRef } from "react";

import { ambientPaintDue } from "../../ui/ambientPaint";

const PAPER = "#f2f0e9";
const INK = "#1a1d22";
const ACCENT = "#a8322a";
export const COLUMNS = ["DOSYA", "SAYFALAR", "KONULAR", "SENTEZ", "DİLEKÇE"];

interface Node {
  x: number;
  y: number;
  phase: number;
}
interface Edge {
  from: Node;
  to: Node;
  phase: number;
  width: number;
}

const clamp = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, n));

export function flowLayout(width: number, height: number, files?: number, topics?: number) {
  const scale = Math.min(1, Math.max(0.55, width / 760));
  const margin = width * 0.075;
  const xs = Array.from({ length: 5 }, (_, i) => margin + ((width - 2 * margin) * i) / 4);
  const mid = height * 0.46;
  const spread = (n: number, x: number, phase: number): Node[] =>
    Array.from({ length: n }, (_, i) => ({ x, y: mid + (i - (n - 1) / 2) * 26 * scale, phase }));
  const file = spread(1, xs[0], 0)[0];
  const pages = spread(files ? clamp(files, 2, 8) : 5, xs[1], 1);
  const tops = spread(topics ? clamp(topics, 2, 5) : 3, xs[2], 2);
  const synthesis = spread(1, xs[3], 3)[0];
  const petition = spread(1, xs[4], 4)[0];
  const edges: Edge[] = [
    ...pages.map((p) => ({ from: file, to: p, phase: 1, width: 1 })),
    ...tops.map((t, i) => ({ from: pages[i % pages.length], to: t, phase: 2, width: 1 })),
    ...tops.map((t) => ({ from: t, to: synthesis, phase: 3, width: 1 })),
    { from: synthesis, to: petition, phase: 4, width: 2.5 },
  ];
  return { scale, xs, nodes: [file, ...pages, ...tops, synthesis, petition], edges };
}

function point(e: Edge, t: number): [number, number] {
  const mx = (e.from.x + e.to.x) / 2;
  const u = 1 - t;
  const x = u * u * u * e.from.x + 3 * u * u * t * mx + 3 * u * t * t * mx + t * t * t * e.to.x;
  const y = u * u * u * e.from.y + 3 * u * u * t * e.from.y + 3 * u * t * t * e.to.y + t * t * t * e.to.y;
  return [x, y];
}

export function PetitionFlowAnimation({ faz, belgeSayisi, konuSayisi, sutunAdlari = COLUMNS }: { faz: number; belgeSayisi?: number; konuSayisi?: number; sutunAdlari?: string[] }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const phase = useRef(faz);
  phase.current = faz;

  useEffect(() => {
    const el = canvas.current;
    const ctx = el?.getContext("2d");
    if (!el || !ctx) return;
    const reduced = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
    const groups = new Array(5).fill(0.13);
    let grown: number[] = [];
    let last = performance.now();
    let frame = 0;
    let painted = 0;
    let size = { w: 0, h: 0 };
    const draw = (now: number) => {
      frame = requestAnimationFrame(draw);
      if (!ambientPaintDue(now, painted)) return;
      painted = now;
      const parent = el.parentElement;
      const w = parent?.clientWidth || 600;
      const h = parent?.clientHeight || 260;
      const dpr = Math.min(2, window.devicePixelRatio || 1);
      if (w !== size.w || h !== size.h) {
        size = { w, h };
        el.width = w * dpr;
        el.height = h * dpr;
      }
      const { scale, xs, nodes, edges } = flowLayout(w, h, belgeSayisi, konuSayisi);
      if (grown.length !== edges.length) grown = new Array(edges.length).fill(0);
      const dt = Math.min(0.1, (now - last) / 1000);
      last = now;
      const ease = reduced ? 1 : 1 - Math.pow(0.005, dt);
      const current = phase.current;
      for (let i = 0; i < 5; i++) groups[i] += ((i <= current ? 1 : 0.13) - groups[i]) * ease;
      edges.forEach((e, i) => (grown[i] += ((e.phase <= current ? 1 : 0) - grown[i]) * ease));

      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      ctx.fillStyle = PAPER;
      ctx.fillRect(0, 0, w, h);
      ctx.strokeStyle = "rgba(26,29,34,0.06)";
      ctx.lineWidth = 1;
      for (let y = 18; y < h; y += 18) {
        ctx.beginPath();
        ctx.moveTo(0, y + 0.5);
        ctx.lineTo(w, y + 0.5);
        ctx.stroke();
      }
      edges.forEach((e, i) => {
        const g = grown[i];
        if (g < 0.01) return;
        ctx.strokeStyle = e.phase === current ? ACCENT : INK;
        ctx.globalAlpha = 0.55;
        ctx.lineWidth = e.width * scale;
        ctx.beginPath();
        const steps = 16;
        for (let s = 0; s <= steps * g; s++) {
          const [x, y] = point(e, Math.min(g, s / steps));
          if (s === 0) ctx.moveTo(x, y);
          else ctx.lineTo(x, y);
        }
        ctx.stroke();
        if (g > 0.98 && !reduced) {
          const [x, y] = point(e, ((now / 1400 + i * 0.13) % 1 + 1) % 1);
          ctx.globalAlpha = 0.9;
          ctx.fillStyle = e.phase === current ? ACCENT : INK;
          ctx.beginPath();
          ctx.arc(x, y, 2.2 * scale, 0, Math.PI * 2);
          ctx.fill();
        }
      });
      for (const n of nodes) {
        ctx.globalAlpha = groups[n.phase];
        ctx.fillStyle = n.phase === current ? ACCENT : INK;
        ctx.beginPath();
        ctx.arc(n.x, n.y, (n.phase === 0 || n.phase >= 3 ? 9 : 6) * scale, 0, Math.PI * 2);
        ctx.fill();
      }
      ctx.globalAlpha = 1;
      ctx.font = `${Math.round(11 * scale)}px Jost, sans-serif`;
      ctx.textAlign = "center";
      xs.forEach((x, i) => {
        if (i > current) return;
        ctx.fillStyle = i === current ? ACCENT : INK;
        ctx.fillText(sutunAdlari[i] ?? COLUMNS[i], x, h * 0.86);
      });
    };
    frame = requestAnimationFrame(draw);
    return () => cancelAnimationFrame(frame);
  }, [belgeSayisi, konuSayisi, sutunAdlari]);

  // Out of the layout's flow: the canvas takes its parent's size and never
  // holds the parent open when the window narrows.
  return <canvas ref={canvas} role="img" aria-label="Dilekçe hazırlama akışı: dosya, sayfalar, konular, sentez, dilekçe" className="absolute inset-0 block h-full w-full" />;
}

export default PetitionFlowAnimation;
