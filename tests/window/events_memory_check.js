// Injected into the page by velorin-zelt-test: sends events through the
// host's event bridge, a warm-up first and then 500,000 more, and reports
// after each phase (then pauses) so the test can read the host's resident
// size between them.
(async () => {
  const report = (r) => fetch('zelt://localhost/__zelt/invoke/__test_report', {
    method: 'POST', headers: { 'content-type': 'application/json', 'x-zelt-bridge': '1' }, body: JSON.stringify(r),
  });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (cond, ms) => {
    const end = Date.now() + ms;
    while (!cond() && Date.now() < end) await sleep(25);
    return cond();
  };
  try {
    let b;
    await until(() => (b = window.__zeltTestBridge), 30000);
    if (!b) return void report({ error: 'no bridge' });
    let got = 0;
    await b.listen('memory-event', () => { got += 1; });
    const payload = { text: 'x'.repeat(400) };
    const send = async (n) => {
      const target = got + n;
      // In bursts of 10,000, as a busy engine would send them: what is
      // measured is what stays after each batch, not one burst's queue.
      for (let i = 0; i < n; i += 10000)
        await b.invoke('__test_emit', { event: 'memory-event', payload, count: Math.min(10000, n - i) });
      return until(() => got >= target, 300000);
    };
    if (!(await send(200000))) return void report({ error: 'warm-up events missing', got });
    await sleep(500);
    await report({ phase: 'warm', got });
    await sleep(3000);
    const t0 = Date.now();
    if (!(await send(500000))) return void report({ error: 'events missing', got });
    const ms = Date.now() - t0;
    await sleep(500);
    await report({ phase: 'done', got, ms });
  } catch (e) {
    report({ error: String(e) });
  }
})();
