// A promise rejection nobody handled is logged once, in our own words, and
// not reported again by the web view.
export function logUnhandledRejections(): void {
  window.addEventListener("unhandledrejection", (event: PromiseRejectionEvent) => {
    console.error("[zelt] yakalanmayan söz hatası:", event.reason);
    event.preventDefault();
  });
}
