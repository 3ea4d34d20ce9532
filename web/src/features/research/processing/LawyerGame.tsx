// "Vorez Izorur": the small game the progress view offers while a job runs.
// The rules live in game.ts; this draws them on a 640 × 300 canvas, one step
// per animation frame, and removes its key listeners and frame on close.
import { useEffect, useRef, useState } from "react";

import { CHARACTERS, flap, FOLDERS, H, newGame, PIPE_W, readBest, SPRITE, START_X, step, storeBest, W, type Game } from "./game";

type CharacterId = (typeof CHARACTERS)[number]["id"];

const PALETTES: Record<CharacterId, [string, string, string]> = {
  hakim: ["#7a2d2d", "#f1c9a5", "#222"],
  avukat: ["#1f2937", "#eac39f", "#fff"],
  savci: ["#5b2d7a", "#f0c8a0", "#c9a227"],
  profesor: ["#3f5a36", "#e8c09a", "#aaa"],
};
// 6 × 6 pixel art: 0 empty, 1 robe, 2 skin, 3 detail.
const SHAPE = ["002200", "023320", "002200", "111111", "113311", "110011"];
const FOLDER_COLOURS = ["#b24a28", "#5a64a8", "#36461f", "#c9a227", "#4a7a8c", "#8c4a7a"];
const BOOK_COLOURS = ["#b24a28", "#5a64a8", "#5a7028", "#c9a227", "#2f6f6f", "#7a2d5a"];

function draw(ctx: CanvasRenderingContext2D, g: Game, who: CharacterId, best: number, newRecord: boolean): void {
  ctx.fillStyle = "#f6f3ec";
  ctx.fillRect(0, 0, W, H);
  for (const o of g.obstacles) {
    ctx.fillStyle = FOLDER_COLOURS[o.folder];
    ctx.fillRect(o.x, 0, PIPE_W, o.gapTop);
    ctx.fillRect(o.x, o.gapTop + o.gap, PIPE_W, H - o.gapTop - o.gap);
    ctx.fillStyle = "rgba(255,255,255,0.55)";
    const fileH = Math.max(4, (H - o.gapTop - o.gap) / (o.files + 1));
    for (let i = 1; i <= o.files; i++) ctx.fillRect(o.x + 4, o.gapTop + o.gap + i * fileH, PIPE_W - 8, 2);
    ctx.fillStyle = "#fff";
    ctx.font = "10px sans-serif";
    ctx.fillText(FOLDERS[o.folder], o.x + 3, o.gapTop + o.gap + 12);
  }
  for (const b of g.books) {
    if (b.taken) continue;
    ctx.fillStyle = BOOK_COLOURS[b.color];
    ctx.fillRect(b.x - 8, b.y - 10, 16, 20);
  }
  const [robe, skin, detail] = PALETTES[who];
  const px = SPRITE / 6;
  for (let r = 0; r < 6; r++)
    for (let c = 0; c < 6; c++) {
      const v = SHAPE[r][c];
      if (v === "0") continue;
      ctx.fillStyle = v === "1" ? robe : v === "2" ? skin : detail;
      ctx.fillRect(START_X + c * px, g.y + r * px, px, px);
    }
  ctx.fillStyle = "#333";
  ctx.font = "bold 16px sans-serif";
  ctx.fillText(String(g.score), W - 40, 24);
  if (g.state === "idle") {
    ctx.textAlign = "center";
    ctx.fillText("Tıkla, Space veya ↑ ile başla", W / 2, H / 2 - 10);
    ctx.font = "12px sans-serif";
    ctx.fillText("↑ ↓ ok tuşları ile oyna  ·  kitapları topla, dosya yığınlarından kaç", W / 2, H / 2 + 14);
    ctx.textAlign = "start";
  } else if (g.state === "dead") {
    ctx.fillStyle = "rgba(0,0,0,0.45)";
    ctx.fillRect(0, 0, W, H);
    ctx.fillStyle = "#fff";
    ctx.textAlign = "center";
    ctx.font = "bold 24px sans-serif";
    ctx.fillText(`${g.score} puan`, W / 2, H / 2 - 12);
    ctx.font = "13px sans-serif";
    ctx.fillText("Tıkla veya Space ile tekrar oyna", W / 2, H / 2 + 14);
    if (newRecord && best > 0 && g.score === best) ctx.fillText("Yeni rekor!", W / 2, H / 2 + 36);
    ctx.textAlign = "start";
  }
}

export function LawyerGame() {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [who, setWho] = useState<CharacterId>("avukat");
  const [best, setBest] = useState(readBest);
  useEffect(() => {
    const ctx = canvas.current?.getContext("2d");
    if (!ctx) return;
    const g = newGame();
    const keys = { up: false, down: false };
    let record = false;
    let best = readBest();
    let frame = 0;
    const tick = () => {
      if (step(g, keys)) {
        record = storeBest(g.score);
        if (record) setBest((best = g.score));
      }
      draw(ctx, g, who, best, record);
      frame = requestAnimationFrame(tick);
    };
    const onFlap = () => {
      if (g.state !== "playing") record = false;
      flap(g);
    };
    const onKey = (down: boolean) => (e: KeyboardEvent) => {
      if (e.key === "ArrowUp" || e.key === " ") {
        e.preventDefault();
        keys.up = down && e.key === "ArrowUp";
        if (down && (e.key === " " || g.state !== "playing")) onFlap();
      } else if (e.key === "ArrowDown") {
        e.preventDefault();
        keys.down = down;
      }
    };
    const keydown = onKey(true);
    const keyup = onKey(false);
    const el = canvas.current!;
    el.addEventListener("pointerdown", onFlap);
    window.addEventListener("keydown", keydown);
    window.addEventListener("keyup", keyup);
    frame = requestAnimationFrame(tick);
    return () => {
      cancelAnimationFrame(frame);
      el.removeEventListener("pointerdown", onFlap);
      window.removeEventListener("keydown", keydown);
      window.removeEventListener("keyup", keyup);
    };
  }, [who]);
  return (
    <div className="flex flex-col gap-2" data-game>
      <div className="flex items-center gap-2 text-xs">
        {CHARACTERS.map((c) => (
          <button key={c.id} type="button" aria-pressed={who === c.id} onClick={() => setWho(c.id)} className={`rounded-full border px-2 py-0.5 ${who === c.id ? "border-(--color-accent) text-(--color-accent)" : "border-(--color-border)"}`}>
            {c.label}
          </button>
        ))}
        {best > 0 && <span className="ml-auto text-(--zelt-label)">En iyi: {best}</span>}
      </div>
      <canvas ref={canvas} width={W} height={H} className="w-full max-w-[640px] rounded-lg border border-(--color-border)" style={{ aspectRatio: `${W} / ${H}` }} />
    </div>
  );
}
