// What the scripts injected into the page's test build share: the window
// checks and the window benches put this file in front of their own script
// (after the `var LOGIN = ...` line they write). A bench running the same
// script in Chromium sets `REPORT` to its own function; otherwise reports go
// to the window's test command.
var zeltPage = (() => {
  const viaHost = (r) => fetch('zelt://localhost/__zelt/invoke/__test_report', {
    method: 'POST', headers: { 'content-type': 'application/json', 'x-zelt-bridge': '1' }, body: JSON.stringify(r),
  });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  // Waits are generous: a loaded machine starts the page (and an agent) slowly.
  const until = async (find, ms) => {
    const end = Date.now() + ms;
    let found;
    while (!(found = find()) && Date.now() < end) await sleep(25);
    return found;
  };
  // React reads a field's value through the element's own setter.
  const type = (el, value) => {
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  };
  // An enabled button by its accessible label or its text.
  const button = (name) => [...document.querySelectorAll('button')].find((b) => (b.getAttribute('aria-label') || b.textContent.trim()) === name && !b.disabled);
  // Fills the sign-in form, found by its e-mail field, with LOGIN and sends it.
  const signIn = (email) => {
    type(email, LOGIN.email);
    type(document.querySelector('input[type="password"]'), LOGIN.password);
    button('Giriş yap').click();
  };
  const report = (r) => (typeof REPORT === 'function' ? REPORT(r) : viaHost(r));
  return { report, sleep, until, type, button, signIn };
})();
