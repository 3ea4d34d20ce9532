// A page with the constellation of 300 works being read, for the frame-time
// bench: each animation-frame callback is timed. Not part of the bundle.
import { createRoot } from "react-dom/client";

import { ConstellationView } from "./ConstellationView";

const times: number[] = [];
const raf = window.requestAnimationFrame.bind(window);
window.requestAnimationFrame = (cb) =>
  raf((t) => {
    const start = performance.now();
    cb(t);
    times.push(performance.now() - start);
  });
(window as unknown as { __frameTimes: number[] }).__frameTimes = times;

const eserler = Array.from({ length: 300 }, (_, i) => ({ k: `e${i}`, ad: `Yazar ${i}`, tip: ["m", "t", "pas", "orman"][i % 4] }));
const progress = { asama: "okuma", eserler, okunan: { k: "e7", ad: "Yazar 7", baslik: "Makale", sayfa: 3 }, dogrulanan: eserler.slice(0, 100).map((e) => e.k), ts: Date.now() };

createRoot(document.getElementById("root")!).render(
  <div style={{ width: 900 }}>
    <ConstellationView progress={progress} query="Örgütlü suçlarda etkin pişmanlık" />
  </div>,
);
