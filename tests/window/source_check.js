// Injected into the page by velorin-zelt-test: the source window opened
// from the page. The test puts `var PORT = <closed port>;` in front of this
// file; the addresses point at loopback, where nothing answers, so the
// window opens without any traffic leaving the machine.
(async () => {
  const report = (r) => fetch('zelt://localhost/__zelt/invoke/__test_report', {
    method: 'POST', headers: { 'content-type': 'application/json', 'x-zelt-bridge': '1' }, body: JSON.stringify(r),
  });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  try {
    let b;
    for (let i = 0; i < 1200 && !(b = window.__zeltTestBridge); i++) await sleep(25);
    if (!b) return void report({ error: 'no bridge' });
    const r = {};
    const base = 'https://127.0.0.1:' + PORT;
    r.first = await b.invoke('viewer_open', { url: base + '/karar?id=1', title: 'Yargıtay kararı' });
    // A second open reuses the window (the test then finds one window,
    // with the second title).
    r.second = await b.invoke('viewer_open', { url: base + '/ikinci' });
    try { await b.invoke('viewer_open', { url: 'http://127.0.0.1:' + PORT + '/duz' }); } catch (e) { r.plain = e; }
    try { await b.invoke('viewer_open', { url: 'zelt://localhost/index.html' }); } catch (e) { r.ours = e; }
    try { await b.invoke('viewer_open', { url: 'kaynak yok' }); } catch (e) { r.bad = e; }
    // Events still reach the main window while the source window is open.
    const got = [];
    const unlisten = await b.listen('test-event', (e) => got.push(e.payload.seq));
    await b.invoke('__test_emit', { event: 'test-event', payload: {}, count: 3 });
    for (let i = 0; i < 1200 && got.length < 3; i++) await sleep(25);
    unlisten();
    r.events = got;
    await report(r);
  } catch (e) {
    await report({ error: String(e) });
  }
})();
