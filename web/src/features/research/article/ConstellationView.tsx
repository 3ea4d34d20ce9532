// The constellation of works a running research finds, reads and verifies:
// stars ease onto a golden-angle spiral around the topic, the item being
// read is beamed to the centre, verified ones get a green ring, and at the
// writing stage the stars gather into lines of text. The drawing reuses its
// star and dust arrays (nothing per frame grows with the number of stars)
// and stops while the canvas is off screen or the window hidden.
import { useEffect, useRef, useState } from "react";

import { ambientPaintDue } from "../../../ui/ambientPaint";
import { easeInOutCubic, headline, isWriting, spiralPlace, stageIndex, STAGES, TIP_COLOURS, topicOf, worksOf, type Kind } from "./constellation";

type Rec = Record<string, unknown>;

interface Star {
  k: string;
  ad: string;
  rgb: string;
  index: number;
  x: number;
  y: number;
  fromX: number;
  fromY: number;
  born: number;
  verifiedAt: number;
}

interface Scene {
  stars: Star[];
  byKey: Map<string, Star>;
  dust: Float32Array;
  w: number;
  h: number;
  px: number;
  py: number;
  reading: string;
  verified: Set<string>;
  writing: boolean;
  writeStart: number;
  finished: boolean;
  topicLines: string[];
  topicSize: number;
}

const BRICK = "178,74,40";

function fitTopic(ctx: CanvasRenderingContext2D, topic: string, radius: number): [string[], number] {
  const words = topic.split(/\s+/).filter(Boolean);
  let lines: string[] = [];
  for (let size = 19; size >= 14; size--) {
    ctx.font = `italic ${size}px "Source Serif 4", serif`;
    lines = [];
    let line = "";
    for (const w of words) {
      const next = line ? `${line} ${w}` : w;
      if (ctx.measureText(next).width > radius * 1.6 && line) {
        lines.push(line);
        line = w;
      } else line = next;
    }
    if (line) lines.push(line);
    if (lines.length <= 3) return [lines, size];
  }
  const kept = lines.slice(0, 3);
  kept[2] = `${kept[2].replace(/\s+\S*$/, "")}…`;
  return [kept, 14];
}

// The scene is painted at most 30 times a second (ambientPaint); what moves
// a step per display frame (the dust, the springs, the pointer's push)
// moves `frames` steps.
const DISPLAY_FRAME_MS = 1000 / 60;

function draw(ctx: CanvasRenderingContext2D, s: Scene, now: number, frames = 1): void {
  const { w, h, stars } = s;
  ctx.clearRect(0, 0, w, h);
  // Dust.
  ctx.fillStyle = "rgba(120,110,90,0.35)";
  const d = s.dust;
  for (let i = 0; i < d.length; i += 4) {
    const dx = d[i] - s.px;
    const dy = d[i + 1] - s.py;
    const dist = Math.hypot(dx, dy);
    if (dist < 90 && dist > 0) {
      d[i] += (dx / dist) * 1.2 * frames;
      d[i + 1] += (dy / dist) * 1.2 * frames;
    }
    d[i] = (((d[i] + d[i + 2] * frames) % w) + w) % w;
    d[i + 1] = (((d[i + 1] + d[i + 3] * frames) % h) + h) % h;
    ctx.fillRect(d[i], d[i + 1], 1.2, 1.2);
  }
  const gather = s.writing ? Math.min(1, easeInOutCubic((now - s.writeStart) / (s.finished ? 1300 : 3200))) : 0;
  // Positions.
  const spring = 1 - 0.88 ** frames;
  for (let i = 0; i < stars.length; i++) {
    const st = stars[i];
    let [tx, ty] = spiralPlace(st.index, w, h);
    if (gather > 0) {
      const rx = w * 0.3 + (st.index % 6) * w * 0.08;
      const ry = h * 0.25 + Math.floor(st.index / 6) * 10;
      tx += (rx - tx) * gather;
      ty += (ry - ty) * gather;
    }
    const t = (now - st.born - (st.index % 8) * 180) / 2600;
    if (t < 1) {
      const e = easeInOutCubic(Math.max(0, t));
      st.x = st.fromX + (tx - st.fromX) * e;
      st.y = st.fromY + (ty - st.fromY) * e;
    } else {
      st.x += (tx - st.x) * spring;
      st.y += (ty - st.y) * spring;
      const dx = st.x - s.px;
      const dy = st.y - s.py;
      const dist = Math.hypot(dx, dy);
      if (dist < 80 && dist > 0 && gather === 0) {
        st.x += (dx / dist) * (80 - dist) * 0.2 * frames;
        st.y += (dy / dist) * (80 - dist) * 0.2 * frames;
      }
    }
  }
  // Lines between near stars, one path.
  if (gather < 1) {
    const limit = (w * 0.2) ** 2;
    ctx.strokeStyle = `rgba(120,110,90,${0.18 * (1 - gather)})`;
    ctx.lineWidth = 0.6;
    ctx.beginPath();
    for (let i = 0; i < stars.length; i++)
      for (let j = i + 1; j < stars.length; j++) {
        const dx = stars[i].x - stars[j].x;
        const dy = stars[i].y - stars[j].y;
        if (dx * dx + dy * dy < limit) {
          ctx.moveTo(stars[i].x, stars[i].y);
          ctx.lineTo(stars[j].x, stars[j].y);
        }
      }
    ctx.stroke();
  }
  const cx = w / 2;
  const cy = h / 2;
  const radius = Math.min(78, h * 0.2);
  // Stars, the item being read and verification rings.
  for (let i = 0; i < stars.length; i++) {
    const st = stars[i];
    const reading = st.k === s.reading;
    ctx.fillStyle = `rgba(${st.rgb},0.9)`;
    ctx.beginPath();
    ctx.arc(st.x, st.y, reading ? 6 : 3, 0, Math.PI * 2);
    ctx.fill();
    if (st.verifiedAt > 0) {
      const p = Math.min(1, (now - st.verifiedAt) / 500);
      ctx.strokeStyle = "rgba(34,139,84,0.9)";
      ctx.lineWidth = 1.5;
      ctx.beginPath();
      ctx.arc(st.x, st.y, 7, -Math.PI / 2, -Math.PI / 2 + p * Math.PI * 2);
      ctx.stroke();
    }
    if (reading && gather === 0) {
      ctx.strokeStyle = `rgba(${BRICK},0.8)`;
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.arc(st.x, st.y, 11, 0, Math.PI * 2);
      ctx.moveTo(st.x, st.y);
      ctx.lineTo(cx, cy);
      ctx.stroke();
      const m = (now % 1400) / 1400;
      ctx.fillStyle = `rgba(${BRICK},1)`;
      ctx.beginPath();
      ctx.arc(st.x + (cx - st.x) * m, st.y + (cy - st.y) * m, 2.5, 0, Math.PI * 2);
      ctx.fill();
      ctx.font = '12px "Jost", sans-serif';
      ctx.fillStyle = "rgba(60,50,40,0.9)";
      ctx.fillText(st.ad.slice(0, 40), st.x + 14, st.y + 4);
    }
  }
  // The centre disc with the topic, fading out while writing.
  const disc = 1 - gather;
  if (disc > 0) {
    ctx.globalAlpha = disc;
    ctx.fillStyle = "rgba(250,247,240,0.95)";
    ctx.beginPath();
    ctx.arc(cx, cy, radius, 0, Math.PI * 2);
    ctx.fill();
    ctx.strokeStyle = `rgba(${BRICK},0.9)`;
    ctx.lineWidth = 2;
    const a = (now / 1600) % (Math.PI * 2);
    ctx.beginPath();
    ctx.arc(cx, cy, radius + 4, a, a + Math.PI * 0.6);
    ctx.stroke();
    ctx.fillStyle = "rgba(40,32,24,0.95)";
    ctx.font = `italic ${s.topicSize}px "Source Serif 4", serif`;
    ctx.textAlign = "center";
    const lh = s.topicSize * 1.2;
    for (let i = 0; i < s.topicLines.length; i++) ctx.fillText(s.topicLines[i], cx, cy - ((s.topicLines.length - 1) * lh) / 2 + i * lh + s.topicSize / 3);
    ctx.textAlign = "start";
    ctx.globalAlpha = 1;
  }
  // Lines of text growing in after the stars gathered.
  if (gather >= 1) {
    const grow = Math.min(1, (now - s.writeStart - (s.finished ? 1300 : 3200)) / 1200);
    ctx.fillStyle = "rgba(150,145,135,0.55)";
    for (let i = 0; i < 6; i++) ctx.fillRect(w * 0.3, h * 0.55 + i * 12, w * 0.4 * (i === 5 ? 0.6 : 1) * Math.max(0, grow), 5);
  }
}

export function ConstellationView({ progress, query, bitti = false, tur = "doktrin" }: { progress: Rec | null; query: string; bitti?: boolean; tur?: Kind }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const scene = useRef<Scene>({ stars: [], byKey: new Map(), dust: new Float32Array(0), w: 0, h: 0, px: -1e4, py: -1e4, reading: "", verified: new Set(), writing: false, writeStart: 0, finished: false, topicLines: [], topicSize: 19 });
  const [now, setNow] = useState(() => Date.now());
  const [expanded, setExpanded] = useState(false);
  const [overflows, setOverflows] = useState(false);
  const questionRef = useRef<HTMLParagraphElement>(null);
  const topic = topicOf(query, progress?.konu);

  // New works become stars; verified keys and the item being read update in place.
  useEffect(() => {
    const s = scene.current;
    const t = Date.now();
    for (const w of worksOf(progress)) {
      if (s.byKey.has(w.k)) continue;
      const star: Star = { k: w.k, ad: w.ad, rgb: TIP_COLOURS[w.tip] ?? TIP_COLOURS.m, index: s.stars.length, x: 0, y: 0, fromX: Math.random() * (s.w || 600), fromY: Math.random() * (s.h || 300), born: t, verifiedAt: 0 };
      star.x = star.fromX;
      star.y = star.fromY;
      s.stars.push(star);
      s.byKey.set(w.k, star);
    }
    for (const k of Array.isArray(progress?.dogrulanan) ? (progress!.dogrulanan as unknown[]) : []) {
      const star = typeof k === "string" ? s.byKey.get(k) : undefined;
      if (star && !star.verifiedAt) star.verifiedAt = t;
    }
    const stage = typeof progress?.asama === "string" ? progress.asama : "";
    const read = progress?.okunan && typeof progress.okunan === "object" ? (progress.okunan as Rec).k : "";
    s.reading = (stage === "okuma" || (tur === "ictihat" && stage === "kontrol")) && typeof read === "string" ? read : "";
    const writing = isWriting(progress, bitti, t);
    if (writing && !s.writing) s.writeStart = t;
    s.writing = writing;
    s.finished = bitti;
  }, [progress, bitti, tur]);

  // Headline refresh every 2 s.
  useEffect(() => {
    const id = setInterval(() => setNow(Date.now()), 2000);
    return () => clearInterval(id);
  }, []);

  useEffect(() => {
    const el = questionRef.current;
    if (el) setOverflows(el.scrollHeight > el.clientHeight + 1);
  }, [query]);

  useEffect(() => {
    const el = canvas.current;
    const ctx = el?.getContext("2d");
    if (!el || !ctx) return;
    const s = scene.current;
    let frame = 0;
    let painted = 0;
    let onScreen = true;
    const resize = () => {
      const box = el.getBoundingClientRect();
      const dpr = window.devicePixelRatio || 1;
      s.w = box.width;
      s.h = box.height;
      el.width = Math.round(box.width * dpr);
      el.height = Math.round(box.height * dpr);
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      const n = Math.floor((box.width * box.height) / 1300);
      s.dust = new Float32Array(n * 4);
      for (let i = 0; i < s.dust.length; i += 4) {
        s.dust[i] = Math.random() * box.width;
        s.dust[i + 1] = Math.random() * box.height;
        s.dust[i + 2] = (Math.random() - 0.5) * 0.2;
        s.dust[i + 3] = (Math.random() - 0.5) * 0.2;
      }
      [s.topicLines, s.topicSize] = fitTopic(ctx, topicRef.current, Math.min(78, box.height * 0.2));
    };
    const loop = (t: number) => {
      frame = 0;
      if (!onScreen || document.hidden) {
        painted = 0;
        return;
      }
      if (ambientPaintDue(t, painted)) {
        const frames = painted ? Math.min(4, Math.max(1, Math.round((t - painted) / DISPLAY_FRAME_MS))) : 1;
        painted = t;
        draw(ctx, s, Date.now(), frames);
      }
      frame = requestAnimationFrame(loop);
    };
    const wake = () => {
      if (!frame && onScreen && !document.hidden) frame = requestAnimationFrame(loop);
    };
    const ro = new ResizeObserver(resize);
    ro.observe(el);
    const io = new IntersectionObserver((entries) => {
      onScreen = entries[entries.length - 1].isIntersecting;
      wake();
    });
    io.observe(el);
    const move = (e: PointerEvent) => {
      const box = el.getBoundingClientRect();
      s.px = e.clientX - box.left;
      s.py = e.clientY - box.top;
    };
    const leave = () => ((s.px = -1e4), (s.py = -1e4));
    el.addEventListener("pointermove", move);
    el.addEventListener("pointerleave", leave);
    document.addEventListener("visibilitychange", wake);
    resize();
    wake();
    return () => {
      cancelAnimationFrame(frame);
      ro.disconnect();
      io.disconnect();
      el.removeEventListener("pointermove", move);
      el.removeEventListener("pointerleave", leave);
      document.removeEventListener("visibilitychange", wake);
    };
  }, []);
  const topicRef = useRef(topic);
  useEffect(() => {
    topicRef.current = topic;
    const ctx = canvas.current?.getContext("2d");
    if (ctx) [scene.current.topicLines, scene.current.topicSize] = fitTopic(ctx, topic, Math.min(78, scene.current.h * 0.2));
  }, [topic]);

  const [head, sub] = headline(tur, progress, bitti, now);
  const current = stageIndex(progress, bitti, now);
  const size = query.length > 110 ? 19 : query.length > 55 ? 23 : 28;
  return (
    <div className="flex w-full flex-col gap-3" data-constellation={tur}>
      <div>
        <div className="text-xs tracking-wide text-(--zelt-label) uppercase">{tur === "ictihat" ? "İçtihat Analizi" : "Doktrin Analizi"}</div>
        <p ref={questionRef} className={`font-serif leading-snug ${expanded ? "" : "line-clamp-2"}`} style={{ fontSize: size }}>
          {query}
        </p>
        {(overflows || expanded) && (
          <button type="button" className="text-xs text-(--color-accent)" onClick={() => setExpanded((e) => !e)}>
            {expanded ? "daralt" : "tamamını göster"}
          </button>
        )}
      </div>
      <canvas ref={canvas} className="w-full rounded-xl bg-[#faf7f0]" style={tur === "ictihat" ? { height: "clamp(200px, 34vh, 380px)" } : { aspectRatio: "900 / 400" }} data-constellation-canvas />
      <ol className="flex list-none flex-wrap items-center justify-center gap-x-4 gap-y-1 text-xs">
        {STAGES.map(([k, label], i) => (
          <li key={k} className="flex items-center gap-1.5" data-stage={k} data-state={i < current ? "done" : i === current ? "current" : "todo"}>
            <span className={`h-2 w-2 rounded-full ${i < current ? "bg-emerald-600" : i === current ? "bg-[rgb(178,74,40)] ring-4 ring-[rgba(178,74,40,0.2)]" : "bg-(--color-border)"}`} />
            {label}
          </li>
        ))}
      </ol>
      <div className="text-center">
        <div className="font-serif text-lg" data-headline>
          {head}
        </div>
        {sub && <div className="text-sm text-(--zelt-label)">{sub}</div>}
      </div>
    </div>
  );
}
