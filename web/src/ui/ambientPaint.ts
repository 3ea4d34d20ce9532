// Drawings that stay up while a job runs (a research's constellation, the
// petition's flow) are painted at most 30 times a second: without
// compositing each painted frame of a canvas is repainted and handed to the
// window whole, and such a wait lasts minutes. What moves in them moves by
// the time that passed, so only the smoothness changes.
const AMBIENT_PAINT_MS = 1000 / 30;

// Whether a frame at `now` should be painted, the last having been painted
// at `last` (0: none yet). A little early counts: display frames do not
// fall exactly 33 ms apart.
export function ambientPaintDue(now: number, last: number): boolean {
  return !last || now - last >= AMBIENT_PAINT_MS - 4;
}
