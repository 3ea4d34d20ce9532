// Injected into the test build of the page by velorin-zelt-test: signs in
// as the emulator account, sends one chat message and watches the chat's
// own view. The test puts `var LOGIN = {"email": ..., "password": ...};` and
// page_kit.js in front of this file and holds the answer open after its first token, so
// the first report proves a token reached the DOM before the last was sent.
(async () => {
  const { report, sleep, until, type, button, signIn } = zeltPage;
  const answer = () => document.querySelector('[data-message-id="streaming"]')?.textContent ?? '';
  const t0 = Date.now();
  const timings = {};
  try {
    const email = await until(() => document.querySelector('input[type="email"]'), 90000);
    if (!email) return void report({ error: 'the sign-in screen did not show: ' + document.body.innerText.slice(0, 300) });
    timings.signInScreen = Date.now() - t0;
    signIn(email);

    const box = await until(() => document.querySelector('[data-testid="main-layout"]') && document.querySelector('.zelt-chat-bg textarea'), 90000);
    if (!box) return void report({ error: 'no chat after signing in: ' + document.body.innerText.slice(0, 300) });
    timings.chat = Date.now() - t0;
    type(box, 'Kira artış sınırı nedir?');
    const send = await until(() => button('Gönder'), 10000);
    if (!send) return void report({ error: 'the send button stayed disabled' });
    send.click();

    // The fake holds the rest of the answer until the test has this report.
    const first = await until(() => answer().includes('Kira artışında'), 60000);
    timings.firstToken = Date.now() - t0;
    await report({ step: 'first-token', seen: !!first, text: answer(), stop: !!button('Yanıtı durdur') });
    if (!first) return;

    // Released: the rest and "done" come at once, so the whole answer is
    // looked for in the finished message that replaces the streaming one.
    const assistant = () => [...document.querySelectorAll('.zelt-message-assistant')].map((m) => m.textContent).join('\n');
    const done = await until(() => !document.querySelector('[data-message-id="streaming"]') && !button('Yanıtı durdur')
      && assistant().includes('Kira artışında TÜFE sınırı uygulanır.'), 60000);
    timings.done = Date.now() - t0;
    await report({ step: 'done', finished: !!done, answer: assistant().slice(-300), timings });
  } catch (e) {
    await report({ error: String(e && e.stack || e) });
  }
})();
