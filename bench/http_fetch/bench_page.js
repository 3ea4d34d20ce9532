// Injected by the HTTP fetch bench (after `var API = "<origin>";`): the
// page reads the local server through the host's HTTP fetch plugin, as
// hostFetch does, and reports first-chunk latency and throughput.
(async () => {
  const report = (r) => fetch('zelt://localhost/__zelt/invoke/__test_report', {
    method: 'POST', headers: { 'content-type': 'application/json', 'x-zelt-bridge': '1' }, body: JSON.stringify(r),
  });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  let b;
  for (let i = 0; i < 400 && !(b = window.__zeltTestBridge); i++) await sleep(25);
  if (!b) return void report({ error: 'no bridge' });
  try {
    const first = [];
    for (let i = 0; i < 30; i++) {
      const t = performance.now();
      const rid = await b.invoke('plugin:http|fetch', { url: API + '/first' });
      await b.invoke('plugin:http|fetch_send', { rid });
      await b.invoke('plugin:http|fetch_read_body', { rid });
      first.push(performance.now() - t);
      await b.invoke('plugin:http|fetch_cancel_body', { rid });
    }
    first.sort((x, y) => x - y);
    const runs = [];
    let chunk = 0;
    for (let i = 0; i < 3; i++) {
      const t = performance.now();
      const rid = await b.invoke('plugin:http|fetch', { url: API + '/big' });
      await b.invoke('plugin:http|fetch_send', { rid });
      let bytes = 0;
      let reads = 0;
      for (;;) {
        const c = await b.invoke('plugin:http|fetch_read_body', { rid });
        if (c === null) break;
        bytes += c.length;
        reads++;
      }
      runs.push(bytes / ((performance.now() - t) / 1000));
      chunk = bytes / reads;
    }
    runs.sort((x, y) => x - y);
    // The scheme's raw answers alone (no HTTP behind them): the floor of
    // every byte the host hands to the page.
    const t = performance.now();
    for (let i = 0; i < 8; i++) await b.invoke('__test_bytes', { n: 1 << 20 });
    const raw = (8 << 20) / ((performance.now() - t) / 1000);
    await report({ first_ms: first[first.length >> 1], bytes_per_s: runs[1], mean_chunk: chunk, raw_bytes_per_s: raw });
  } catch (e) {
    await report({ error: String(e) });
  }
})();
