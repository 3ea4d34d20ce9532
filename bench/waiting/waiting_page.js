// Injected into the page's test build by the waiting-screens bench: signs
// in, then brings up the screen named by SCREEN and reports once it shows.
// The bench puts `var LOGIN = {...}, SCREEN = "...";` and
// tests/window/page_kit.js in front of this file.
//   rest      the chat screen after sign-in, nothing running;
//   decision  a decision search waiting on its job (steps and a clock);
//   doctrine  a doctrine research waiting on its job (the constellation);
//   jobcard   a report job started from a chat answer (the job card);
//   petition  a petition being written (the flow drawing).
(async () => {
  const { report, sleep, until, type, button, signIn } = zeltPage;
  const research = async (path, placeholder, area, submit) => {
    window.__zeltTestUi.addToast({ type: 'info', title: 'Ekran aç', link: path });
    const toast = await until(() => [...document.querySelectorAll('.zelt-toast')].find((t) => t.textContent.includes('Ekran aç')), 10000);
    if (!toast) return 'no toast';
    toast.click();
    const box = await until(() => document.querySelector(`[placeholder^="${placeholder}"]`), 20000);
    if (!box) return 'no research form';
    type(box, 'hırsızlıkta etkin pişmanlık ve kısmi iade');
    if (area) document.querySelector(area)?.click();
    await sleep(200);
    button(submit)?.click();
    return (await until(() => document.querySelector('[data-processing]'), 30000)) ? null : 'no progress view';
  };
  try {
    const email = await until(() => document.querySelector('input[type="email"]'), 120000);
    if (!email) return void report({ error: 'the sign-in screen did not show' });
    signIn(email);
    if (!(await until(() => document.querySelector('[data-testid="main-layout"]'), 120000))) return void report({ error: 'no main layout after signing in' });
    await sleep(1000);
    let error = null;
    if (SCREEN === 'decision') error = await research('/dashboard/search/decision', 'Hukuki sorunuzu veya', null, 'Ara');
    else if (SCREEN === 'doctrine') error = await research('/dashboard/search/article', 'Araştırmak istediğiniz', '[data-area="ceza"]', 'Analiz Et');
    else if (SCREEN === 'petition') {
      window.__zeltTestUi.addToast({ type: 'info', title: 'Dilekçe aç', link: '/dashboard/dilekce' });
      const toast = await until(() => [...document.querySelectorAll('.zelt-toast')].find((t) => t.textContent.includes('Dilekçe aç')), 10000);
      toast?.click();
      const box = await until(() => document.querySelector('[data-petition-form] textarea'), 20000);
      if (!box) return void report({ error: 'no petition form' });
      type(box, 'Kiracı altı aydır kira ödemiyor, tahliye istiyorum.');
      await sleep(200);
      button('Dilekçe Yaz')?.click();
      if (!(await until(() => document.querySelector('[data-petition-waiting]'), 30000))) error = 'no petition waiting view';
    } else if (SCREEN === 'jobcard') {
      button('Yeni sohbet')?.click();
      const box = await until(() => document.querySelector('textarea'), 20000);
      if (!box) return void report({ error: 'no chat box' });
      type(box, 'Kira tespitinde indirim?');
      await sleep(300);
      button('Gönder')?.click();
      const offer = await until(() => button('İçtihat Raporu'), 30000);
      if (!offer) return void report({ error: 'no report proposal under the answer' });
      offer.click();
      (await until(() => button('Başlat'), 10000))?.click();
      if (!(await until(() => document.querySelector('[data-rapor-durum]'), 30000))) error = 'no job card';
    }
    report(error ? { error } : { ok: true });
  } catch (e) {
    report({ error: String((e && e.stack) || e) });
  }
})();
