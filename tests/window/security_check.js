// Injected into the page by velorin-zelt-test with FOREIGN_ORIGIN replaced by
// the test's own server on 127.0.0.1 (the one foreign origin the test policy
// lets the page frame). Checks raw answers and their headers, the caller
// rule for unmarked and foreign calls, and what the content security policy
// lets run; reports through __test_report.
(async () => {
  const FOREIGN = 'FOREIGN_ORIGIN';
  const OTHER = 'OTHER_ORIGIN';
  const invokeUrl = (name) => 'zelt://localhost/__zelt/invoke/' + name;
  const post = (name, type, body, marked = true) => fetch(invokeUrl(name), {
    method: 'POST', headers: marked ? { 'content-type': type, 'x-zelt-bridge': '1' } : { 'content-type': type }, body,
  });
  const report = (r) => post('__test_report', 'application/json', JSON.stringify(r));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const r = { violations: [] };
  document.addEventListener('securitypolicyviolation', (e) => r.violations.push(e.effectiveDirective || e.violatedDirective));
  try {
    let b;
    for (let i = 0; i < 400 && !(b = window.__zeltTestBridge); i++) await sleep(25);
    if (!b) return void report({ error: 'no bridge' });

    // Raw bytes that look like JSON stay bytes; headers reach the command.
    const bytes = new Uint8Array([123, 125, 0, 255]);
    const back = await b.invokeRaw('__test_echo', bytes, { 'x-name': 'a.pdf' });
    r.rawIsBytes = back instanceof Uint8Array;
    r.raw = Array.from(back);
    r.rawHeaders = await b.invokeRaw('__test_headers', bytes, { 'x-name': 'a.pdf', 'x-conv': 'c1' });
    const raw = await post('__test_echo', 'application/octet-stream', bytes);
    r.rawType = raw.headers.get('content-type');
    r.rawCache = raw.headers.get('cache-control');
    const json = await post('__test_echo', 'Application/JSON', '');
    r.jsonType = json.headers.get('content-type');
    r.emptyJson = await json.json();
    const missing = await post('nope', 'application/json', '{}');
    r.errorStatus = missing.status;
    r.errorType = missing.headers.get('content-type');
    r.errorBody = await missing.json();
    r.unmarked = await (await post('__test_echo', 'application/json', '{}', false)).json();

    // The policy: no inline or foreign script, no foreign frame or object,
    // no eval; module workers and WebAssembly run.
    window.__inline = false;
    const inline = document.createElement('script');
    inline.textContent = 'window.__inline = true';
    document.head.appendChild(inline);
    const foreign = document.createElement('script');
    foreign.src = FOREIGN + '/x.js';
    document.head.appendChild(foreign);
    const frame = document.createElement('iframe');
    frame.src = OTHER + '/frame.html';
    document.body.appendChild(frame);
    const object = document.createElement('object');
    object.data = FOREIGN + '/object.txt';
    document.body.appendChild(object);
    try { eval('1'); r.eval = 'ran'; } catch { r.eval = 'blocked'; }
    r.worker = await new Promise((done) => {
      try {
        const w = new Worker(URL.createObjectURL(new Blob(['postMessage(6 * 7)'], { type: 'text/javascript' })), { type: 'module' });
        w.onmessage = (e) => done(e.data);
        w.onerror = () => done('error');
        setTimeout(() => done('timeout'), 5000);
      } catch (e) { done('threw ' + e); }
    });
    try {
      await WebAssembly.instantiate(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]));
      r.wasm = 'ran';
    } catch (e) { r.wasm = 'blocked ' + e; }
    r.moduleScript = !!document.querySelector('script[type=module]') && document.getElementById('root').childElementCount > 0;

    // A frame of another origin inside the window tries the host.
    const fromFrame = new Promise((done) => {
      window.addEventListener('message', (e) => { if (e.origin === FOREIGN) done(e.data); });
      setTimeout(() => done('timeout'), 15000);
    });
    const allowed = document.createElement('iframe');
    allowed.src = FOREIGN + '/frame.html';
    document.body.appendChild(allowed);
    r.frame = await fromFrame;
    await sleep(1000);
    r.inline = window.__inline;
    r.foreignScript = window.__foreignRan === true;
    await report(r);
  } catch (e) {
    await report({ error: String(e) });
  }
})();
