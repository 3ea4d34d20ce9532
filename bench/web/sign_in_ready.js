// Injected by the window bench: reports once the sign-in screen takes input
// (its e-mail field is in the page and focused).
(async () => {
  const report = (r) => fetch('zelt://localhost/__zelt/invoke/__test_report', {
    method: 'POST', headers: { 'content-type': 'application/json', 'x-zelt-bridge': '1' }, body: JSON.stringify(r),
  });
  for (let i = 0; i < 6000; i++) {
    const field = document.querySelector('input[type="email"]');
    if (field && document.activeElement === field) return void report({ phase: 'sign-in', ms: performance.now() });
    await new Promise((r) => setTimeout(r, 5));
  }
  report({ phase: 'sign-in', error: 'sign-in screen not seen' });
})();
