// The waiting game's rules, free of drawing: a sprite flies through stacks
// of case files and catches books. One `step` per animation frame; the
// obstacle and book arrays are reused, so a long game allocates nothing per
// frame beyond the occasional new pair.
export const W = 640;
export const H = 300;
export const SPRITE = 36;
export const START_X = 80;
export const GRAVITY = 0.18;
export const FLAP = -3.8;
export const ARROW_ACCEL = 0.35;
export const MAX_SPEED = 3.5;
export const PIPE_W = 42;
export const SPAWN_EVERY = 180;
export const BOOK_CHANCE = 0.7;
export const SLACK = 4;
export const HIGH_SCORE_KEY = "flappyLawyerHigh";

export const FOLDERS = ["Ceza", "Hukuk", "İdare", "İcra", "Ticaret", "Aile"] as const;
export const CHARACTERS = [
  { id: "hakim", label: "Hakim" },
  { id: "avukat", label: "Avukat" },
  { id: "savci", label: "Savcı" },
  { id: "profesor", label: "Profesör" },
] as const;

export interface Obstacle {
  x: number;
  gapTop: number;
  gap: number;
  folder: number;
  files: number;
  passed: boolean;
}

export interface Book {
  x: number;
  y: number;
  color: number;
  taken: boolean;
}

export type GameState = "idle" | "playing" | "dead";

export interface Game {
  state: GameState;
  y: number;
  vy: number;
  score: number;
  travel: number;
  obstacles: Obstacle[];
  books: Book[];
}

export interface Keys {
  up: boolean;
  down: boolean;
}

export const difficulty = (score: number) => Math.min(score / 30, 1);
export const gapFor = (score: number) => 135 - (135 - 85) * difficulty(score);
export const speedFor = (score: number) => 2 + (3.5 - 2) * difficulty(score);

export function newGame(): Game {
  return { state: "idle", y: H / 2 - SPRITE / 2, vy: 0, score: 0, travel: 0, obstacles: [], books: [] };
}

// A click, a touch, Space or the up arrow: starts from idle or dead, and flaps.
export function flap(g: Game): void {
  if (g.state !== "playing") {
    const fresh = newGame();
    Object.assign(g, fresh, { state: "playing" });
  }
  g.vy = FLAP;
}

function spawn(g: Game, rand: () => number): void {
  const gap = gapFor(g.score);
  const gapTop = 30 + rand() * (H - gap - 30 - 30);
  g.obstacles.push({ x: W, gapTop, gap, folder: Math.floor(rand() * FOLDERS.length), files: 3 + Math.floor(rand() * 3), passed: false });
  if (rand() < BOOK_CHANCE) g.books.push({ x: W + PIPE_W / 2, y: gapTop + gap / 2, color: Math.floor(rand() * 6), taken: false });
}

function dropOffscreen<T extends { x: number }>(items: T[], width: number): void {
  let n = 0;
  for (const it of items) if (it.x + width > 0) items[n++] = it;
  items.length = n;
}

// One frame; answers true when the game ended in it.
export function step(g: Game, keys: Keys, rand: () => number = Math.random): boolean {
  if (g.state !== "playing") return false;
  if (keys.up) g.vy -= ARROW_ACCEL;
  else if (keys.down) g.vy += ARROW_ACCEL;
  else g.vy += GRAVITY;
  g.vy = Math.max(-MAX_SPEED, Math.min(MAX_SPEED, g.vy));
  g.y += g.vy;
  if (g.y < 0) {
    g.y = 0;
    g.vy = 0;
  }
  const speed = speedFor(g.score);
  g.travel += speed;
  if (g.travel >= SPAWN_EVERY) {
    g.travel -= SPAWN_EVERY;
    spawn(g, rand);
  }
  for (const o of g.obstacles) o.x -= speed;
  for (const b of g.books) b.x -= speed;
  dropOffscreen(g.obstacles, PIPE_W);
  dropOffscreen(g.books, 12);
  const cx = START_X + SPRITE / 2;
  const cy = g.y + SPRITE / 2;
  for (const o of g.obstacles) {
    if (!o.passed && o.x + PIPE_W < START_X) {
      o.passed = true;
      g.score += 1;
    }
  }
  for (const b of g.books) {
    if (!b.taken && Math.abs(b.x - cx) < 22 && Math.abs(b.y - cy) < 22) {
      b.taken = true;
      g.score += 3;
    }
  }
  const hit =
    g.y + SPRITE >= H ||
    g.obstacles.some(
      (o) => START_X + SPRITE - SLACK > o.x && START_X + SLACK < o.x + PIPE_W && (g.y + SLACK < o.gapTop || g.y + SPRITE - SLACK > o.gapTop + o.gap),
    );
  if (hit) g.state = "dead";
  return hit;
}

export function readBest(): number {
  try {
    const n = Number(localStorage.getItem(HIGH_SCORE_KEY));
    return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
  } catch {
    return 0;
  }
}

export function storeBest(score: number): boolean {
  if (score <= readBest()) return false;
  try {
    localStorage.setItem(HIGH_SCORE_KEY, String(score));
  } catch {
    // Private storage full or refused: the record lives for this game only.
  }
  return true;
}
