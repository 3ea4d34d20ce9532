// The transfer bench's page, shared by the real window and the bare
// WebKitGTK window. Each side defines first `report(figures)`, `down(n)`
// (asks the host for n raw bytes, resolves to the count that arrived) and
// `up(bytes)` (sends raw bytes, resolves to the count the host received).
// Every transfer sits between two marks, with a pause either side, so the
// bench reads the host's memory before it, at its peak and after it.
(async () => {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  try {
    for (const mib of [10, 100]) {
      const size = mib << 20;
      const data = new Uint8Array(size).fill(0x42);
      for (const dir of ['down', 'up']) {
        await report({ mark: true });
        await sleep(400);
        const t = performance.now();
        const bytes = dir === 'down' ? await down(size) : await up(data);
        const secs = (performance.now() - t) / 1000;
        await report({ dir, mib, bytes, secs });
        await sleep(400);
      }
    }
    await report({ mark: true, end: true });
  } catch (e) {
    await report({ error: String(e) });
  }
})();
