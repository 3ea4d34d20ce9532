// Injected by the window bench: measures command round trips and event
// delivery inside the real page and reports the figures.
(async () => {
  const raw = (name, body) => fetch('zelt://localhost/__zelt/invoke/' + name, {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
  });
  await raw('__test_report', { phase: 'first-command' });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  let b;
  for (let i = 0; i < 400 && !(b = window.__zeltTestBridge); i++) await sleep(25);
  if (!b) return void raw('__test_report', { error: 'no bridge' });
  const times = [];
  for (let i = 0; i < 1000; i++) {
    const t = performance.now();
    await b.invoke('__test_echo', { i });
    times.push(performance.now() - t);
  }
  times.sort((x, y) => x - y);
  const n = 20000;
  let got = 0;
  let done;
  const all = new Promise((r) => (done = r));
  const unlisten = await b.listen('bench', () => { if (++got === n) done(); });
  const t0 = performance.now();
  await b.invoke('__test_emit', { event: 'bench', count: n });
  await Promise.race([all, sleep(30000)]);
  const secs = (performance.now() - t0) / 1000;
  unlisten();
  await raw('__test_report', {
    phase: 'figures',
    median_ms: times[500], p99_ms: times[990],
    events: got, events_per_s: Math.round(got / secs),
  });
})();
