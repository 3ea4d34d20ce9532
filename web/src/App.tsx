import { appVersion } from "./config/settings";

// The root component. A calm start screen for now; the account gate and the
// main layout take its place.
export default function App() {
  return (
    <main className="zelt-splash" data-testid="zelt-root">
      <h1 className="zelt-wordmark">velorin</h1>
      <p className="zelt-splash-note">Masaüstü uygulaması hazırlanıyor</p>
      <p className="zelt-splash-version">sürüm {appVersion}</p>
    </main>
  );
}
