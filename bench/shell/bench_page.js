// Injected by the window bench: measures command round trips and event
// delivery inside the real page and reports the figures.
//
// The bare window's page has nothing to start, so the figures set beside it
// are taken once the real page has started (its sign-in screen takes
// input) and settled, as the bare page is. Calls made while the page still
// loads and starts its code are timed too and reported apart ("loading_*"),
// with no floor.
(async () => {
  const raw = (name, body) => fetch('zelt://localhost/__zelt/invoke/' + name, {
    method: 'POST', headers: { 'content-type': 'application/json', 'x-zelt-bridge': '1' }, body: JSON.stringify(body),
  });
  await raw('__test_report', { phase: 'first-command' });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  // A page with no script of its own (the like-for-like round) has no
  // bridge module: calls go straight to the scheme and events come from the
  // shell's sink, as in the bare window, so the difference left is the host.
  const bare = () => {
    let sink = null;
    window.__ZELT_IPC__.subscribe((batch) => sink && sink(batch));
    return {
      invoke: async (name, body) => (await raw(name, body)).json(),
      listen: async (event, fn) => {
        sink = (batch) => { for (const e of batch) if (e.event === event) fn(e); };
        return () => (sink = null);
      },
    };
  };
  let b = document.scripts.length === 0 && window.__ZELT_IPC__ ? bare() : null;
  for (let i = 0; i < 400 && !b && !(b = window.__zeltTestBridge); i++) await sleep(25);
  if (!b) return void raw('__test_report', { error: 'no bridge' });
  const ready = () => {
    // A page without scripts of its own (the like-for-like round) has
    // nothing to start.
    if (document.scripts.length === 0) return true;
    const field = document.querySelector('input[type="email"]');
    return field && document.activeElement === field;
  };
  // The page's clock is coarse (about 1 ms), so time batches of ten calls.
  const batch = async (i) => {
    const t = performance.now();
    for (let j = 0; j < 10; j++) await b.invoke('__test_echo', { i, j });
    return (performance.now() - t) / 10;
  };
  const loading = [];
  for (let i = 0; i < 1000 && !ready(); i++) loading.push(await batch(i));
  for (let i = 0; i < 600 && !ready(); i++) await sleep(25);
  // The real page goes on starting after its form takes input: batches
  // timed in a row through its first seconds ran about four times as often
  // slow between 1.0 and 1.5 s of the page's clock as at any later time,
  // the same on every run, which twenty timers waking on time (below) do
  // not see. Its first three seconds after the form count as its start.
  if (document.scripts.length > 0)
    for (let i = 0, until = performance.now() + 3000; performance.now() < until; i++) loading.push(await batch(i));
  loading.sort((x, y) => x - y);
  // As the bare page does: wait until nothing else runs (twenty 10 ms
  // sleeps in a row wake on time), then warm up with ten calls.
  for (let calm = 0, i = 0; calm < 20 && i < 1000; i++) {
    const t = performance.now();
    await sleep(10);
    calm = performance.now() - t < 15 ? calm + 1 : 0;
  }
  await batch(0);
  const times = [];
  const t_all = performance.now();
  for (let i = 0; i < 100; i++) times.push(await batch(i));
  const mean_ms = (performance.now() - t_all) / 1000;
  times.sort((x, y) => x - y);
  // Bursts of 100,000 events (the command's most), each timed from the
  // command that starts it to its last event: long enough that the rate is
  // the page's and the host's throughput, not the starting command's round
  // trip or the page's clock of about 1 ms (a burst of 20,000 took 15-20 ms,
  // of which 2-3 ms were the command). The bench reads the processes' time
  // spent from the mark to the figures, so the page waits a moment for it.
  await raw('__test_report', { phase: 'events-start' });
  await sleep(250);
  const n = 100000, bursts = [];
  for (let k = 0; k < 5; k++) {
    let got = 0, deliveries = 0, inDelivery = false;
    let done;
    const all = new Promise((r) => (done = r));
    // One delivery runs its events in one task: the first event of a task
    // counts one.
    const unlisten = await b.listen('bench', () => {
      if (!inDelivery) {
        inDelivery = true;
        deliveries++;
        queueMicrotask(() => (inDelivery = false));
      }
      if (++got === n) done();
    });
    const t0 = performance.now();
    await b.invoke('__test_emit', { event: 'bench', payload: { conv: 'c' }, count: n });
    await Promise.race([all, sleep(30000)]);
    const secs = (performance.now() - t0) / 1000;
    unlisten();
    bursts.push({ got, per_s: got / secs, deliveries });
    await sleep(20);
  }
  bursts.sort((x, y) => x.per_s - y.per_s);
  const mid = bursts[bursts.length >> 1];
  await raw('__test_report', {
    phase: 'figures',
    mean_ms, median_ms: times[50], p99_ms: times[99],
    loading_batches: loading.length,
    loading_median_ms: loading[loading.length >> 1] ?? 0,
    loading_p99_ms: loading[Math.min(loading.length - 1, Math.floor(loading.length * 0.99))] ?? 0,
    events: mid.got, events_per_s: Math.round(mid.per_s), deliveries: mid.deliveries, bursts: bursts.length,
  });
})();
