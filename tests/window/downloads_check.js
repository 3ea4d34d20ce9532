// Injected into the page by velorin-zelt-test: downloads in the real
// window. The page's glue saves a blob export and a data: link through the
// host; two frames load one file of the test's server, which the web view
// downloads itself: the second, while the first is held open, is refused.
// The test puts `var API = "<origin>";` in front of this file.
(async () => {
  const report = (r) => fetch('zelt://localhost/__zelt/invoke/__test_report', {
    method: 'POST', headers: { 'content-type': 'application/json', 'x-zelt-bridge': '1' }, body: JSON.stringify(r),
  });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (f, ms) => { for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) if (f()) return true; return f(); };
  try {
    let b;
    for (let i = 0; i < 400 && !(b = window.__zeltTestBridge); i++) await sleep(25);
    if (!b) return void report({ error: 'no bridge' });
    const events = [];
    await b.listen('zelt-download', (e) => events.push(e.payload));
    const toasts = () => Array.from(document.querySelectorAll('[data-download-toast]')).map((t) => t.textContent);

    // An export: a blob clicked through the anchor's click().
    const bytes = new Uint8Array(256);
    for (let i = 0; i < 256; i++) bytes[i] = i;
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([bytes], { type: 'application/pdf' }));
    a.download = 'Dışa aktarım.pdf';
    document.body.appendChild(a);
    a.click();
    // A data: link clicked by the user (a real click event).
    const d = document.createElement('a');
    d.href = 'data:text/plain;base64,bWVyaGFiYQ==';
    d.download = 'not.txt';
    d.textContent = 'not';
    document.body.appendChild(d);
    d.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 }));
    await until(() => toasts().length >= 2, 30000);
    const saved = toasts();

    // The web view's own download, twice while the first is in flight.
    const frame = () => {
      const f = document.createElement('iframe');
      f.src = API + '/yavas.bin';
      document.body.appendChild(f);
    };
    // The server holds both until the test has seen the refusal, so the
    // second always starts while the first is in flight.
    frame();
    frame();
    await until(() => events.length >= 1, 30000);
    await report({ step: 'duplicate', saved, events: events.slice() });
    await until(() => events.length >= 2, 60000);
    await until(() => toasts().some((t) => t.includes('yavas (1).bin')), 10000);
    await report({ step: 'done', events, toasts: toasts() });
  } catch (e) {
    await report({ error: String(e && e.stack || e) });
  }
})();
