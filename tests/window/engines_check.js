// Injected into the page by velorin-zelt-test: starts a Claude session on
// the fake agent and reports once its first output line arrived as an
// event. The test then ends the app and looks for leftover processes.
(async () => {
  const report = (r) => fetch('zelt://localhost/__zelt/invoke/__test_report', {
    method: 'POST', headers: { 'content-type': 'application/json', 'x-zelt-bridge': '1' }, body: JSON.stringify(r),
  });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  try {
    let b;
    for (let i = 0; i < 1200 && !(b = window.__zeltTestBridge); i++) await sleep(25);
    if (!b) return void report({ error: 'no bridge' });
    const lines = [];
    await b.listen('byo-event', (e) => lines.push(e.payload));
    const r = {};
    r.start = await b.invoke('byo_start', {
      conv: 'cikis-1', sessionId: '4f0c7a5e-2b1d-4c3e-9f6a-1d2e3f4a5b6c', resume: false, model: 'sonnet',
      systemPrompt: 'Sen bir hukuk asistanısın.', mcpUrl: 'https://mcp.velorin.ai/mcp', webSearch: false,
    });
    r.send = await b.invoke('byo_send', { conv: 'cikis-1', text: 'merhaba' });
    for (let i = 0; i < 2400 && lines.length === 0; i++) await sleep(25);
    r.lines = lines.length;
    await report(r);
  } catch (e) {
    await report({ error: String(e) });
  }
})();
