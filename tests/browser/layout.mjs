#!/usr/bin/env node
// What a lawyer sees, read off the screen: the page's test build on the
// in-memory cloud (no account service needed), in Chromium against the test
// host and the fake service, at a desktop and a narrow window size. Each
// check measures the layout (scroll heights, list markers, line boxes, the
// decision view's spacing) and leaves a screenshot in artifacts/browser.
//
//   VZ_TESTHOST=build/src/testhost/velorin-testhost node tests/browser/layout.mjs
//
// Ends with "N passed, N failed[, N skipped]".
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

import { startFakeService } from "../fake-service/server.mjs";
import { buildTestPage, createRunner, launchBrowser, root, serveTestPage, startTesthost } from "./harness.mjs";
import { account, caseFile, conversations, decision, memorySeed, missingDecision, serveSeed } from "./seed.mjs";

const testhostPath = resolve(process.env.VZ_TESTHOST || join(root, "build/src/testhost/velorin-testhost"));
const chromiumPath = process.env.VZ_CHROMIUM || "/usr/bin/chromium";
const artifacts = resolve(process.env.VZ_ARTIFACTS || join(root, "artifacts/browser"));

let currentPage = null;
async function evidence(name) {
  const shot = join(artifacts, `failed-${name.replace(/[^a-z0-9]+/gi, "-").slice(0, 60)}.png`);
  await currentPage?.screenshot({ path: shot }).catch(() => {});
  return `  screenshot: ${shot}`;
}
const { cleanups, counts, log, check, assert, run } = createRunner({ evidence });

const SIZES = [
  { name: "desktop", width: 1440, height: 900 },
  { name: "narrow", width: 1024, height: 700 },
];

async function main() {
  if (!existsSync(chromiumPath)) {
    counts.skipped++;
    return void log(`skip - Chromium not found at ${chromiumPath}`);
  }
  if (!existsSync(testhostPath)) {
    counts.failed++;
    return void log(`not ok - test host executable missing: ${testhostPath}`);
  }
  const scratch = mkdtempSync(join(tmpdir(), "vz-layout-"));
  cleanups.push(() => rmSync(scratch, { recursive: true, force: true }));
  mkdirSync(artifacts, { recursive: true });

  const svc = await startFakeService();
  cleanups.push(() => svc.stop());
  const site = await startFakeService();
  cleanups.push(() => site.stop());
  serveSeed(svc);
  const origins = { VELORIN_ZELT_API_URL: svc.url, VELORIN_ZELT_WEBSITE_URL: site.url };
  const seedFile = join(scratch, "seed.json");
  writeFileSync(seedFile, JSON.stringify(memorySeed()));
  const dist = join(scratch, "dist");
  buildTestPage(dist, { ...origins, VZ_MEMORY_CLOUD: "1", VZ_MEMORY_SEED: seedFile });
  const host = await startTesthost(testhostPath, { ...origins, VELORIN_ZELT_DATA_DIR: join(scratch, "data"), VELORIN_ZELT_UPDATE_ENDPOINTS: `${svc.url}/zelt/none.json` }, cleanups);
  const origin = `http://127.0.0.1:${host.port}`;

  for (const size of SIZES) {
    const context = await launchBrowser(chromiumPath, join(scratch, `profile-${size.name}`), cleanups, { viewport: { width: size.width, height: size.height } });
    await serveTestPage(context, origin, dist, [site.url]);
    const page = context.pages()[0] ?? (await context.newPage());
    currentPage = page;
    await sizeChecks({ page, size, svc, origin, token: host.token });
    await context.close();
  }
}

async function sizeChecks({ page, size, svc, origin, token }) {
  const at = (name) => `${name} (${size.name} ${size.width}×${size.height})`;
  const shot = (name) => page.screenshot({ path: join(artifacts, `layout-${name}-${size.name}.png`) });
  // Every console error is a fault unless a check expects it, including the
  // browser's "Failed to load resource" lines for refused or failed calls.
  const problems = [];
  page.on("pageerror", (e) => problems.push(e.message));
  page.on("console", (m) => {
    const where = m.location()?.url;
    if (m.type() === "error" || /Content Security Policy|Refused to/i.test(m.text())) problems.push(where ? `${m.text()} [${where}]` : m.text());
  });
  // Waits for the console line a check provokes on purpose and takes it off
  // the list; anything else still counts.
  const expectProblem = async (re) => {
    const end = Date.now() + 20_000;
    for (;;) {
      const i = problems.findIndex((p) => re.test(p));
      if (i >= 0) return void problems.splice(i, 1);
      if (Date.now() > end) throw new Error(`no console line matched ${re}; lines: ${problems.join("\n")}`);
      await page.waitForTimeout(50);
    }
  };
  const preview = page.getByRole("region", { name: "Önizleme" });
  const sidebarRow = (title) => page.getByRole("navigation", { name: "Kenar çubuğu" }).getByRole("button", { name: title, exact: true });
  const pageScrolls = () => page.evaluate(() => document.scrollingElement.scrollHeight - innerHeight);

  await check(at("the seeded lawyer signs in and the home shows the 'Kaldığın yerden' tiles"), async () => {
    await page.goto(`${origin}/?zelt-token=${token}`, { waitUntil: "load" });
    await page.getByLabel("E-posta").fill(account.email);
    await page.getByLabel("Şifre", { exact: true }).fill(account.password);
    await page.getByRole("button", { name: "Giriş yap" }).click();
    await page.getByTestId("main-layout").waitFor({ timeout: 30_000 });
    await page.getByText("Kaldığın yerden").waitFor({ timeout: 20_000 });
    const tiles = page.getByRole("region", { name: "Kaldığın yerden" }).getByRole("button");
    await tiles.filter({ hasText: caseFile.title }).waitFor();
    await tiles.filter({ hasText: conversations[0].title }).waitFor();
    assert((await pageScrolls()) <= 1, "the home scrolls the page");
    await shot("home");
  });

  await check(at("an answer keeps its list markers, and a linked decision number, its mark and the next word share one line"), async () => {
    await sidebarRow(conversations[0].title).click();
    const answer = page.locator(".zelt-prose").filter({ hasText: "yerleşik içtihattır" });
    await answer.waitFor({ timeout: 20_000 });
    const lists = await answer.evaluate((el) =>
      [...el.querySelectorAll("ol, ul")].map((list) => {
        const li = list.querySelector("li");
        const style = getComputedStyle(li);
        return { tag: list.tagName, start: list.getAttribute("start"), display: style.display, marker: style.listStyleType, inset: li.getBoundingClientRect().left - list.getBoundingClientRect().left + parseFloat(getComputedStyle(list).paddingLeft) };
      }),
    );
    // The messages' scroller fills the room above the composer (its size
    // comes from the column, not from the messages) and its end can be
    // scrolled into view.
    const scroller = await page.locator(".zelt-chat-scroll").evaluate((el) => {
      el.scrollTop = el.scrollHeight;
      const box = el.getBoundingClientRect();
      const footer = el.parentElement.querySelector(".zelt-chat-footer").getBoundingClientRect();
      const last = [...el.querySelectorAll(".zelt-prose")].pop().getBoundingClientRect();
      return { height: box.height, gap: footer.top - box.bottom, lastBottom: last.bottom, bottom: box.bottom, window: innerHeight };
    });
    assert(scroller.height > scroller.window / 3 && Math.abs(scroller.gap) <= 1 && scroller.lastBottom <= scroller.bottom + 1, `the messages' scroller: ${JSON.stringify(scroller)}`);
    await answer.scrollIntoViewIfNeeded();
    assert(lists.length >= 2, `lists: ${JSON.stringify(lists)}`);
    const numbered = lists.find((l) => l.tag === "OL");
    assert(numbered?.start === "9" && numbered.display === "list-item" && numbered.marker === "decimal", `the numbered list: ${JSON.stringify(numbered)}`);
    assert(lists.every((l) => l.marker !== "none" && l.inset >= 12), `a list without room for its marker: ${JSON.stringify(lists)}`);
    // Every linked number whose arrow mark follows it: number, mark and the
    // next word on one line box (the body text and a table cell alike).
    const lines = await answer.evaluate((el) =>
      [...el.querySelectorAll("a.zelt-case-link")]
        .filter((a) => a.querySelector(".zelt-case-mark"))
        .map((a) => {
          const rects = a.getClientRects();
          const link = rects[rects.length - 1];
          const mark = a.querySelector(".zelt-case-mark").getBoundingClientRect();
          let next = a.nextSibling;
          while (next && !next.textContent.trim()) next = next.nextSibling;
          const range = document.createRange();
          const text = next?.nodeType === 3 ? next : next?.firstChild;
          const first = text?.nodeType === 3 ? /\S+/.exec(text.textContent) : null;
          if (first) range.setStart(text, first.index), range.setEnd(text, first.index + first[0].length);
          const word = first ? range.getBoundingClientRect() : null;
          const overlap = (a, b) => Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
          // A word that starts the next line is a fault only when it would
          // have fitted, with its space, after the mark.
          const box = a.parentElement.closest("p, li, td, th, div");
          const boxStyle = getComputedStyle(box);
          const right = box.getBoundingClientRect().right - parseFloat(boxStyle.paddingRight) - parseFloat(boxStyle.borderRightWidth);
          const space = parseFloat(boxStyle.fontSize) * 0.35;
          const wordOnLine = word ? overlap(link, word) > link.height / 2 || link.right + space + word.width > right : null;
          return { text: a.textContent, inTable: !!a.closest("td"), rects: rects.length, markOnLine: overlap(link, mark) > 0 && mark.left >= link.left, wordOnLine, linkRight: link.right, word: word && { left: word.left, width: word.width }, right };
        }),
    );
    assert(lines.some((l) => l.inTable) && lines.some((l) => !l.inTable), `linked numbers: ${JSON.stringify(lines)}`);
    assert(lines.every((l) => l.rects === 1 && l.markOnLine && l.wordOnLine !== false), `a number broken from its mark or next word: ${JSON.stringify(lines)}`);
    // A tool row's "Aç →" stays on one line.
    await page.getByRole("button", { name: /Araştırıldı/ }).first().click();
    const open = page.locator(".zelt-step-open").first();
    await page.locator(".zelt-step-button").first().hover();
    const openBox = await open.evaluate((el) => ({ h: el.getBoundingClientRect().height, line: parseFloat(getComputedStyle(el).fontSize) * 2 }));
    assert(openBox.h <= openBox.line, `"Aç →" spans ${openBox.h}px`);
    await shot("answer");
  });

  await check(at("a long decision scrolls inside its pane while the page stays put; its tabs, text and controls have room"), async () => {
    await page.locator(".zelt-prose a.zelt-case-link", { hasText: decision.karar_no }).first().click();
    const body = preview.getByTestId("case-detail-body");
    await body.getByText("Hükmün ONANMASINA", { exact: false }).waitFor({ state: "attached", timeout: 20_000 });
    const m = await body.evaluate((el) => ({ scroll: el.scrollHeight, client: el.clientHeight }));
    assert(m.client > 100 && m.scroll > m.client * 2, `the decision's view: ${JSON.stringify(m)}`);
    assert((await pageScrolls()) <= 1, `the page grew by ${await pageScrolls()} px`);
    const box = await body.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, 800);
    const end = Date.now() + 5000;
    while ((await body.evaluate((el) => el.scrollTop)) === 0 && Date.now() < end) await page.waitForTimeout(50);
    assert((await body.evaluate((el) => el.scrollTop)) > 0, "the wheel did not scroll the decision");
    assert((await page.evaluate(() => document.scrollingElement.scrollTop)) === 0, "the wheel scrolled the page");
    const g = await preview.evaluate((card) => {
      const c = card.getBoundingClientRect();
      const tabs = [...card.querySelectorAll('[role="tab"]')].map((t) => t.getBoundingClientRect());
      const text = card.querySelector(".case-text").getBoundingClientRect();
      const fav = card.querySelector(".favorite-controls")?.getBoundingClientRect();
      const tabText = [...card.querySelectorAll('[role="tab"]')].map((t) => t.textContent);
      return { card: { left: c.left, right: c.right }, gap: tabs[1].left - tabs[0].right, tabText, inset: text.left - c.left, insetRight: c.right - text.right, fav: fav && { left: fav.left, right: fav.right } };
    });
    assert(g.gap >= 4, `the tabs touch: ${JSON.stringify(g)}`);
    assert(g.inset >= 8 && g.insetRight >= 0, `the text touches the card's edge: ${JSON.stringify(g)}`);
    assert(g.fav && g.fav.right <= g.card.right - 4 && g.fav.left >= g.card.left, `the favourite controls are clipped: ${JSON.stringify(g)}`);
    await body.evaluate((el) => (el.scrollTop = 0));
    await shot("decision");
  });

  await check(at("'Kararı aç' on a decision the service no longer has shows the tool result's text"), async () => {
    await page.locator(".zelt-prose a.zelt-case-link", { hasText: missingDecision.esas_no }).first().click();
    await preview.getByText("kiracının temerrüdü nedeniyle tahliye", { exact: false }).waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "Geri", exact: true }).click();
  });

  await check(at("a conversation whose messages fail to load opens empty, and a second click loads it"), async () => {
    await page.getByRole("button", { name: "Önizlemeyi kapat" }).click().catch(() => {});
    svc.script(`GET /chat/conversations/${conversations[1].id}/messages`, { status: 500, json: { detail: "boom" } });
    const asked = () => svc.requests.filter((r) => r.path === `/chat/conversations/${conversations[1].id}/messages`).length;
    const before = asked();
    await sidebarRow(conversations[1].title).click();
    const end = Date.now() + 20_000;
    while (asked() === before && Date.now() < end) await page.waitForTimeout(50);
    await page.getByText("yerleşik içtihattır").waitFor({ state: "detached", timeout: 20_000 });
    assert((await preview.count()) === 0, "the previous conversation's preview stayed");
    await expectProblem(/^Sohbet yüklenemedi:/);
    await sidebarRow(conversations[1].title).click();
    await page.getByText("kiralananın tesliminden", { exact: false }).waitFor({ timeout: 20_000 });
    assert(asked() === before + 2, `message requests: ${asked() - before}`);
  });

  await check(at("a report in the pane keeps its numbered list and its citation opens the cited decision"), async () => {
    await sidebarRow(conversations[2].title).click();
    await page.getByRole("button", { name: /Araştırıldı/ }).first().click({ timeout: 20_000 });
    await page.locator(".zelt-step-button", { hasText: "Aç" }).first().click();
    const content = preview.locator(".answer-content");
    await content.waitFor({ timeout: 20_000 });
    const marker = await content.evaluate((el) => getComputedStyle(el.querySelector("ol li")).listStyleType);
    assert(marker === "decimal", `report list marker: ${marker}`);
    assert((await pageScrolls()) <= 1, "the report grew the page");
    await shot("report");
  });

  await check(at("a body read through the host arrives whole while the page collects garbage between its chunks"), async () => {
    // The stream's script object may be collected and made again while the
    // body is still being read; that must not cancel the host's request.
    const holdId = `gc-body-${size.name}`;
    svc.script("GET /gc-body", { status: 200, headers: { "content-type": "text/plain" }, stream: ["0;"], hold: true, holdId });
    await page.evaluate((url) => {
      window.__gcBody = fetch(url).then((r) => r.text()).catch((e) => `failed: ${e}`);
    }, `${svc.url}/gc-body`);
    let expected = "0;";
    for (let i = 1; i <= 30; i++) {
      await page.evaluate(() => {
        window.gc({ type: "minor" });
        window.gc();
      });
      svc.release(holdId, [`${i};`], false);
      expected += `${i};`;
      await page.waitForTimeout(20);
    }
    svc.release(holdId, [], true);
    const text = await page.evaluate(() => window.__gcBody);
    assert(text === expected, `the body read: ${text.slice(0, 200)}`);
  });

  await check(at("no uncaught errors, refused calls or failed loads in the page"), async () => {
    assert(problems.length === 0, problems.join("\n"));
  });
}

await run(main);
