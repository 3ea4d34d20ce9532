// What the screen checks share: going somewhere as a user does (a toast's
// in-app link), the screen kept within the window's width, and a shot at a
// desktop and a narrow size with the same check at both; a scroll check
// that waits for lazily loaded content.
import { join } from "node:path";

// What the service writes (a job's progress, a record) reaches the page
// through the emulator's listen stream, which backs off for up to a minute
// when a loaded machine makes it reconnect: waits for such changes allow
// for that.
export const LISTEN_MS = 90_000;
// The budget of a check that waits on such changes more than once.
export const FOLLOW_MS = 3 * LISTEN_MS;

export function screenHelpers({ page, assert, artifacts }) {
  const open = async (path, title) => {
    await page.evaluate(([link, t]) => window.__zeltTestUi.addToast({ type: "info", title: t, link }), [path, title]);
    await page.locator(".zelt-toast", { hasText: title }).last().click();
  };
  // Nothing of the screen reaches past the window's right edge.
  const noSideways = async (root, what) => {
    const over = await page.locator(root).first().evaluate((el) => {
      let worst = 0;
      for (const e of [el, ...el.querySelectorAll("*")]) if (e.getClientRects().length) worst = Math.max(worst, e.getBoundingClientRect().right - window.innerWidth);
      return Math.round(worst);
    });
    assert(over <= 1, `${what}: the screen reaches ${over} px past the window`);
  };
  // Asked again for a while: a report's renderer loads on demand, so its
  // text may arrive a moment after the frame around it.
  const scrolls = async (selector, what) => {
    let moved = null;
    for (let i = 0; i < 40; i++) {
      if (i) await page.waitForTimeout(250);
      moved = await page.locator(selector).first().evaluate((el) => {
        const before = el.scrollTop;
        el.scrollTop = before + 400;
        return { can: el.scrollHeight > el.clientHeight, moved: el.scrollTop !== before };
      });
      if (moved.can && moved.moved) break;
    }
    assert(moved.can && moved.moved, `${what} does not scroll: ${JSON.stringify(moved)}`);
  };
  const atSizes = async (name, root, check) => {
    await page.screenshot({ path: join(artifacts, `${name}-desktop.png`) });
    await check?.("desktop");
    await page.setViewportSize({ width: 640, height: 800 });
    await page.waitForTimeout(300);
    await noSideways(root, `${name} at 640 px`);
    await page.screenshot({ path: join(artifacts, `${name}-narrow.png`) });
    await check?.("narrow");
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.waitForTimeout(200);
  };
  // How many times a second the page's canvases are painted: `method` is
  // the drawing call each paint makes once over the whole canvas at (0, 0).
  const canvasPaints = (method, ms = 2000) =>
    page.evaluate(
      ([name, wait]) =>
        new Promise((done) => {
          const proto = CanvasRenderingContext2D.prototype;
          const original = proto[name];
          let n = 0;
          proto[name] = function (...args) {
            if (args[0] === 0 && args[1] === 0) n++;
            return original.apply(this, args);
          };
          setTimeout(() => {
            proto[name] = original;
            done((n * 1000) / wait);
          }, wait);
        }),
      [method, ms],
    );
  return { open, noSideways, scrolls, atSizes, canvasPaints };
}
