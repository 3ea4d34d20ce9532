// Injected by the window bench: measures command round trips and event
// delivery inside the real page and reports the figures.
(async () => {
  const raw = (name, body) => fetch('zelt://localhost/__zelt/invoke/' + name, {
    method: 'POST', headers: { 'content-type': 'application/json', 'x-zelt-bridge': '1' }, body: JSON.stringify(body),
  });
  await raw('__test_report', { phase: 'first-command' });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  let b;
  for (let i = 0; i < 400 && !(b = window.__zeltTestBridge); i++) await sleep(25);
  if (!b) return void raw('__test_report', { error: 'no bridge' });
  // The page's clock is coarse (about 1 ms), so time batches of ten calls.
  const times = [];
  const t_all = performance.now();
  for (let i = 0; i < 100; i++) {
    const t = performance.now();
    for (let j = 0; j < 10; j++) await b.invoke('__test_echo', { i, j });
    times.push((performance.now() - t) / 10);
  }
  const mean_ms = (performance.now() - t_all) / 1000;
  times.sort((x, y) => x - y);
  const n = 20000;
  let got = 0;
  let done;
  const all = new Promise((r) => (done = r));
  const unlisten = await b.listen('bench', () => { if (++got === n) done(); });
  const t0 = performance.now();
  await b.invoke('__test_emit', { event: 'bench', payload: { conv: 'c' }, count: n });
  await Promise.race([all, sleep(30000)]);
  const secs = (performance.now() - t0) / 1000;
  unlisten();
  await raw('__test_report', {
    phase: 'figures',
    mean_ms, median_ms: times[50], p99_ms: times[99],
    events: got, events_per_s: Math.round(got / secs),
  });
})();
