// Injected into the staff test build of the page by the local-engine bench
// (the real window and Chromium alike): picks Claude as the engine, signs
// in, sends one message and notes, for the fake agent's answer,
//   - when each engine event reached the page's listener: the burst of "x"
//     deltas first (how fast the host delivers engine events), then the
//     numbered deltas " w<i>";
//   - when each numbered word was first in the chat view's DOM.
// The bench puts `var LOGIN = {...}, WORDS = N, REPORT = <function or null>;`
// and tests/window/page_kit.js in front of this file; without REPORT the
// window's test command is used.
// The script runs again after its own reload, so its place is kept in
// sessionStorage.
(async () => {
  const { report, sleep, until, type, button, signIn } = zeltPage;
  const chatBox = () => document.querySelector('[data-testid="main-layout"]') && document.querySelector('.zelt-chat-bg textarea');
  const wall = () => performance.timeOrigin + performance.now();
  try {
    if (!sessionStorage.getItem('vz-bench-chosen')) {
      localStorage.setItem('velorin-zelt:model', JSON.stringify('byo:claude'));
      sessionStorage.setItem('vz-bench-chosen', '1');
      return void location.reload();
    }
    const email = await until(() => document.querySelector('input[type="email"]'), 120000);
    if (!email) return void report({ error: 'the sign-in screen did not show' });
    signIn(email);
    const box = await until(chatBox, 120000);
    if (!box) return void report({ error: 'no chat after signing in' });
    const bridge = window.__zeltTestBridge;
    if (!bridge) return void report({ error: 'no test bridge' });

    const received = [];
    const batches = [];
    const batchTimes = [];
    let inBatch = false;
    const burst = { count: 0, first: 0, last: 0 };
    const unlisten = await bridge.listen('byo-event', (e) => {
      const line = e.payload && e.payload.line;
      if (typeof line !== 'string') return;
      const now = wall();
      if (line.includes('"text":"x"')) {
        if (burst.count++ === 0) burst.first = now;
        burst.last = now;
        return;
      }
      const m = /"text":"(?: |\\n\\n)w(\d+)"/.exec(line);
      if (!m) return;
      if (received[Number(m[1])] === undefined) received[Number(m[1])] = now;
      // The host's deliveries: the lines that reached the page in one task.
      // and how long the page took to run them (up to the microtask after).
      if (!inBatch) {
        inBatch = true;
        batches.push(0);
        const index = batchTimes.push(0) - 1;
        queueMicrotask(() => {
          inBatch = false;
          batchTimes[index] = wall() - now;
        });
      }
      batches[batches.length - 1]++;
    });
    const arrivals = [];
    const answerText = () => {
      const streaming = document.querySelector('[data-message-id="streaming"]');
      if (streaming) return streaming.textContent;
      const finished = document.querySelectorAll('.zelt-message-assistant');
      return finished.length ? finished[finished.length - 1].textContent : '';
    };
    new MutationObserver(() => {
      const last = /.*w(\d+)/s.exec(answerText());
      if (!last) return;
      const now = wall();
      for (let i = arrivals.length; i <= Number(last[1]); i++) arrivals[i] = now;
    }).observe(document.body, { subtree: true, childList: true, characterData: true });

    // The start time of every animation frame while the answer streams:
    // with each line's listener time, it splits a line's latency into the
    // wait for the next frame and that frame's work up to the DOM.
    // With it, when a task queued as each frame began could run: in the
    // real window such tasks wait behind frames and the host's deliveries
    // while lines stream, which is why the chat renders inside the frame.
    // (A message to the window itself: one between the two ports of a
    // MessageChannel takes about 0.5 ms even on an idle page in WebKitGTK.)
    const frames = [];
    const afterFrames = [];
    let streaming = true;
    const onAfterFrame = (e) => {
      if (e.source === window && typeof e.data === 'string' && e.data.startsWith('vz-bench-frame:')) afterFrames[Number(e.data.slice(15))] = wall();
    };
    window.addEventListener('message', onAfterFrame);
    const tick = () => {
      window.postMessage(`vz-bench-frame:${frames.push(wall()) - 1}`, '*');
      if (streaming) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);

    type(box, 'bench');
    (await until(() => button('Gönder'), 10000)).click();
    const done = await until(() => arrivals.length >= WORDS, WORDS * 100 + 120000);
    streaming = false;
    unlisten();
    window.removeEventListener('message', onAfterFrame);
    await report({ arrivals, received, burst, frames, afterFrames, batches, batchTimes, complete: !!done });
  } catch (e) {
    await report({ error: String(e && e.stack || e) });
  }
})();
