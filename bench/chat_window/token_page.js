// Injected into the page by the chat latency bench (the real window and
// Chromium alike): signs in, sends one message and notes when each numbered
// word "w<i>" of the streamed answer is first in the chat view's DOM. The
// bench puts `var LOGIN = {...}, TOKENS = N, REPORT = <function or null>;`
// and tests/window/page_kit.js in front of this file; without REPORT the
// window's test command is used.
(async () => {
  const { report, sleep, until, type, button, signIn } = zeltPage;
  try {
    const email = await until(() => document.querySelector('input[type="email"]'), 120000);
    if (!email) return void report({ error: 'the sign-in screen did not show' });
    signIn(email);
    const box = await until(() => document.querySelector('[data-testid="main-layout"]') && document.querySelector('.zelt-chat-bg textarea'), 120000);
    if (!box) return void report({ error: 'no chat after signing in' });

    // One command's round trip through the page's host bridge, for
    // comparison: a body read is one such call.
    const rtt = [];
    const bridge = window.__zeltTestBridge;
    for (let i = 0; bridge && i < 100; i++) {
      const t = performance.now();
      await bridge.invoke('__test_echo', { i });
      rtt.push(performance.now() - t);
    }

    // The same measure as the page-only bench: the last numbered word in
    // the streaming answer (or in the finished message that replaces it)
    // after each DOM change.
    const arrivals = [];
    // When each word's record was decoded by the page's stream reader, before
    // any rendering: separates the transport from the view.
    const received = [];
    const decode = TextDecoder.prototype.decode;
    TextDecoder.prototype.decode = function (...args) {
      const text = decode.apply(this, args);
      const now = performance.timeOrigin + performance.now();
      for (const m of text.matchAll(/"text":"(?: |\\n\\n)w(\d+)"/g)) if (received[Number(m[1])] === undefined) received[Number(m[1])] = now;
      return text;
    };
    const answerText = () => {
      const streaming = document.querySelector('[data-message-id="streaming"]');
      if (streaming) return streaming.textContent;
      const finished = document.querySelectorAll('.zelt-message-assistant');
      return finished.length ? finished[finished.length - 1].textContent : '';
    };
    new MutationObserver(() => {
      const text = answerText();
      const last = /.*w(\d+)/s.exec(text);
      if (!last) return;
      const now = performance.timeOrigin + performance.now();
      for (let i = arrivals.length; i <= Number(last[1]); i++) arrivals[i] = now;
    }).observe(document.body, { subtree: true, childList: true, characterData: true });

    // Frame intervals of the idle chat, then while the answer streams: a
    // page that cannot draw faster than its tokens arrive shows it here.
    const idle = [];
    await new Promise((done) => {
      let prev = performance.now();
      const tick = (t) => {
        idle.push(t - prev);
        prev = t;
        if (idle.length < 60) requestAnimationFrame(tick);
        else done();
      };
      requestAnimationFrame(tick);
    });
    // Frame intervals while the answer streams: a page that cannot draw
    // faster than its tokens arrive shows it here.
    // With them, how long a task queued as each frame began waited to run
    // (a message to the window itself, as the engine bench measures it):
    // the answer's body reads wait as such tasks do.
    const frames = [];
    const taskWaits = [];
    let streaming = true;
    let last = performance.now();
    const onTask = (e) => {
      if (e.source === window && typeof e.data === 'string' && e.data.startsWith('vz-bench-frame:')) taskWaits.push(performance.now() - Number(e.data.slice(15)));
    };
    window.addEventListener('message', onTask);
    const frame = (t) => {
      window.postMessage(`vz-bench-frame:${performance.now()}`, '*');
      frames.push(t - last);
      last = t;
      if (streaming) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    type(box, 'bench');
    (await until(() => button('Gönder'), 10000)).click();
    const done = await until(() => arrivals.length >= TOKENS, TOKENS * 100 + 60000);
    TextDecoder.prototype.decode = decode;
    streaming = false;
    window.removeEventListener('message', onTask);
    await report({ arrivals, received, complete: !!done, rtt, frames: frames.slice(1), idle: idle.slice(1), taskWaits });
  } catch (e) {
    await report({ error: String(e && e.stack || e) });
  }
})();
