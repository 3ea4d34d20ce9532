// Injected into the staff test build of the page by velorin-zelt-test: with
// Claude chosen as the engine, signs in as the emulator account, sends one
// message to the user's own `claude` (the fake agent CLI), reloads to find
// the stored conversation, then stops a second, slow answer. The test puts
// `var LOGIN = {"email": ..., "password": ...};` and page_kit.js in front of
// this file.
// The script runs again on every load, so its place is kept in
// sessionStorage across the reloads.
(async () => {
  const { report, sleep, until, type, button, signIn } = zeltPage;
  const chatBox = () => document.querySelector('[data-testid="main-layout"]') && document.querySelector('.zelt-chat-bg textarea');
  const chatText = () => document.querySelector('.zelt-chat-bg')?.innerText ?? '';
  const answers = () => [...document.querySelectorAll('.zelt-message-assistant, [data-message-id="streaming"]')].map((m) => m.textContent).join('\n');
  const PHASE = 'vz-check-phase';
  const phase = sessionStorage.getItem(PHASE);
  const kept = JSON.parse(sessionStorage.getItem('vz-check-first') || '{}');
  try {
    if (!phase) {
      // The engine picker's choice, as the picker stores it.
      localStorage.setItem('velorin-zelt:model', JSON.stringify('byo:claude'));
      sessionStorage.setItem(PHASE, 'ask');
      return void location.reload();
    }
    const first = await until(() => chatBox() || document.querySelector('input[type="email"]'), 120000);
    if (!first) return void report({ error: 'neither the sign-in screen nor the chat showed: ' + document.body.innerText.slice(0, 300) });
    if (first instanceof HTMLInputElement && first.type === 'email') {
      signIn(first);
    }
    const box = await until(chatBox, 120000);
    if (!box) return void report({ error: 'no chat after signing in: ' + document.body.innerText.slice(0, 300) });

    if (phase === 'ask') {
      type(box, 'Kira artış sınırı nedir?');
      (await until(() => button('Gönder'), 10000)).click();
      const streamed = !!(await until(() => answers().includes('Merhaba'), 90000));
      const ended = !!(await until(() => !button('Yanıtı durdur') && !document.querySelector('[data-message-id="streaming"]'), 60000));
      const toolRow = !!(await until(() => chatText().includes('1 adım'), 10000));
      const lists = Object.keys(localStorage).filter((k) => k.endsWith(':byo:list'));
      const list = lists.length === 1 ? JSON.parse(localStorage.getItem(lists[0])) : [];
      const conversation = sessionStorage.getItem('chat_conversationId') ?? '';
      sessionStorage.setItem('vz-check-first', JSON.stringify({ streamed, ended, toolRow, conversation, records: list.map((r) => ({ id: r.id, model: r.model })) }));
      sessionStorage.setItem(PHASE, 'reloaded');
      return void location.reload();
    }

    // After the reload: the stored conversation, read from this device.
    const restored = !!(await until(() => chatText().includes('Kira artış sınırı nedir?') && answers().includes('Merhaba'), 60000));
    await report({ step: 'restored', restored });
    // A moment for the test's screenshot of the restored conversation.
    await sleep(2000);

    // A new conversation whose answer is slow: stopped at once, nothing later.
    (await until(() => button('Yeni sohbet'), 10000)).click();
    const fresh = await until(() => !answers().includes('Merhaba') && chatBox(), 10000);
    type(fresh, 'Uzun bir soru');
    (await until(() => button('Gönder'), 10000)).click();
    const stop = await until(() => button('Yanıtı durdur'), 30000);
    if (!stop) return void report({ error: 'no stop button while the answer was awaited', ...kept });
    const t = Date.now();
    stop.click();
    const stopped = !!(await until(() => !button('Yanıtı durdur'), 10000));
    const stopMs = Date.now() - t;
    // The fake answers after its delay; nothing of it may reach the chat.
    await sleep(5000);
    await report({ step: 'done', ...kept, restored, stopped, stopMs, late: answers().includes('Merhaba'), text: chatText().slice(-300) });
  } catch (e) {
    await report({ error: String(e && e.stack || e) });
  }
})();
