// Injected into the page by velorin-zelt-test: drives the page's own host
// bridge module and reports what it saw through the __test_report command.
(async () => {
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => violations.push(`${e.violatedDirective} ${e.blockedURI}`));
  const report = (r) => fetch('zelt://localhost/__zelt/invoke/__test_report', {
    method: 'POST', headers: { 'content-type': 'application/json', 'x-zelt-bridge': '1' }, body: JSON.stringify(r),
  });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  // Waits are generous: a loaded two-core machine starts the page slowly.
  const until = async (cond, ms) => {
    const end = Date.now() + ms;
    while (!cond() && Date.now() < end) await sleep(25);
    return cond();
  };
  const t0 = Date.now();
  const timings = {};
  try {
    let b;
    await until(() => (b = window.__zeltTestBridge), 30000);
    if (!b) return void report({ error: 'no bridge' });
    timings.bridge = Date.now() - t0;
    const r = {};
    r.echo = await b.invoke('__test_echo', { a: 1, s: 'ğüşİıöç' });
    try { await b.invoke('nope'); } catch (e) { r.notFound = e; }
    try { await b.invoke('agy_step_output', { conversationId: 'x', step: -1 }); } catch (e) { r.badArgs = e; }
    const got = [];
    const unlisten = await b.listen('test-event', (e) => got.push(e.payload.seq));
    // A burst of several batches: it arrives whole and in order, before
    // the answer of the call that emitted it.
    await b.invoke('__test_emit', { event: 'test-event', payload: {}, count: 2500 });
    r.eventsAtAnswer = got.length;
    await until(() => got.length >= 2500, 30000);
    r.events = got;
    timings.events = Date.now() - t0;
    unlisten();
    // A name that needs escaping and text outside ASCII arrive as sent.
    const odd = [];
    const unlistenOdd = await b.listen('olay "özel"\n', (e) => odd.push(e));
    await b.invoke('__test_emit', { event: 'olay "özel"\n', payload: { s: 'ğüşİıöç \u2028 \\ "' } });
    r.oddEvents = odd;
    unlistenOdd();
    r.title = document.title;
    r.rootChildren = document.getElementById('root') ? document.getElementById('root').childElementCount : -1;
    r.location = location.href;
    // The first screen of a fresh data directory is the sign-in screen.
    r.signIn = await until(() => document.body.innerText.includes('Tekrar hoş geldiniz'), 60000);
    timings.signIn = Date.now() - t0;
    r.violations = violations.slice();

    // The window stays on the app: a blob download is saved by the host,
    // and navigations to other sites are refused; the page and this script
    // survive them.
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob(['x'], { type: 'application/octet-stream' }));
    a.download = 'x.bin';
    document.body.appendChild(a);
    a.click();
    await sleep(2000);
    const away = document.createElement('a');
    away.href = 'https://example.invalid/elsewhere';
    document.body.appendChild(away);
    away.click();
    window.open('https://example.invalid/popup');
    location.href = 'https://example.invalid/replaced';
    await sleep(1500);
    r.afterNavigation = location.href;
    r.timings = timings;
    await report(r);
  } catch (e) {
    await report({ error: String(e) });
  }
})();
