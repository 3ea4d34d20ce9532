// Injected into the page by velorin-zelt-test: the platform plugins in the
// real window. Reports through __test_report; the test answers in between
// by releasing its local server. The test puts `var API = "<origin>";` in
// front of this file.
(async () => {
  const report = (r) => fetch('zelt://localhost/__zelt/invoke/__test_report', {
    method: 'POST', headers: { 'content-type': 'application/json', 'x-zelt-bridge': '1' }, body: JSON.stringify(r),
  });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const text = (b) => new TextDecoder().decode(b);
  try {
    let b;
    for (let i = 0; i < 400 && !(b = window.__zeltTestBridge); i++) await sleep(25);
    if (!b) return void report({ error: 'no bridge' });
    const r = { step: 'done' };

    // HTTP fetch: the first chunk reaches the page while the server holds
    // the rest back until the test has seen this report.
    const rid = await b.invoke('plugin:http|fetch', { method: 'GET', url: API + '/sse', headers: [['x-test', '1']] });
    const head = await b.invoke('plugin:http|fetch_send', { rid });
    const first = await b.invoke('plugin:http|fetch_read_body', { rid });
    await report({ step: 'first-chunk', head, first: first instanceof Uint8Array ? text(first) : first });
    let rest = '';
    for (;;) {
      const c = await b.invoke('plugin:http|fetch_read_body', { rid });
      if (c === null) break;
      rest += text(c);
    }
    r.rest = rest;
    // A read sent again after the end reads the end again.
    r.readAgain = await b.invoke('plugin:http|fetch_read_body', { rid });
    // A body read open when the page cancels, and one sent after the
    // cancel, end with the end rather than a refusal.
    const held = await b.invoke('plugin:http|fetch', { method: 'GET', url: API + '/hold', headers: [] });
    await b.invoke('plugin:http|fetch_send', { rid: held });
    await b.invoke('plugin:http|fetch_read_body', { rid: held });
    const open = b.invoke('plugin:http|fetch_read_body', { rid: held }).catch((e) => ({ refused: String(e) }));
    await sleep(50);
    await b.invoke('plugin:http|fetch_cancel_body', { rid: held });
    r.cancelled = [await open, await b.invoke('plugin:http|fetch_read_body', { rid: held }).catch((e) => ({ refused: String(e) }))];
    const bytes = await b.invokeRaw('plugin:http|fetch', new Uint8Array([0, 1, 2, 255]),
      { 'x-fetch': encodeURIComponent(JSON.stringify({ method: 'POST', url: API + '/echo', headers: [['content-type', 'application/octet-stream']] })) });
    await b.invoke('plugin:http|fetch_send', { rid: bytes });
    const echoed = await b.invoke('plugin:http|fetch_read_body', { rid: bytes });
    r.echoed = echoed instanceof Uint8Array ? Array.from(echoed) : String(echoed);
    try { await b.invoke('plugin:http|fetch', { url: 'https://example.invalid/x' }); } catch (e) { r.refused = e; }

    // Script dialogs, answered by the test build.
    r.confirm = window.confirm('Silinsin mi?');
    r.prompt = window.prompt('Dosya adı?', 'rapor');
    window.alert('Dışa aktarma başarısız');

    // Link opener: the click script hands outside links to the default
    // handler; a same-window link without modifiers is left to the page.
    const link = (href, target) => {
      const a = document.createElement('a');
      a.href = href;
      if (target) a.target = target;
      a.textContent = 'x';
      document.body.appendChild(a);
      return a;
    };
    link('https://velorin.ai/yardim?a=1&b=2', '_blank').click();
    link('mailto:destek@velorin.ai', '_blank').click();
    link('tel:+905551112233').dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, ctrlKey: true }));
    const plain = link('#kalsin');
    plain.click();
    r.hash = location.hash;
    try { await b.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' }); } catch (e) { r.openerRefused = e; }

    // Window commands of the drag strips, and what the page may not call.
    r.toggle = await b.invoke('plugin:window|internal_toggle_maximize', {});
    r.title = await b.invoke('plugin:window|title', {});
    try { await b.invoke('plugin:process|exit', { code: 1 }); } catch (e) { r.exitRefused = e; }
    try { await b.invoke('plugin:notification|notify', { options: { id: 1, title: 'Rapor hazır', body: 'x' } }); r.notify = 'shown'; } catch (e) { r.notify = e; }

    // A blob download: the page's glue hands its bytes to the host.
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob(['indirildi'], { type: 'application/octet-stream' }));
    a.download = 'rapor #1 %41 ş.txt';
    document.body.appendChild(a);
    a.click();
    await sleep(1500);
    await report(r);
  } catch (e) {
    await report({ error: String(e && e.stack || e) });
  }
})();
