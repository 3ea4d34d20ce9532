// The local conversations' sync state under the "Sohbetler" header: the
// daily limit, failures with a retry, and conversations too long to sync.
import { retryLocalSync, useLocalSyncStatus } from "../localEngines/sync";

const QUOTA_TIP =
  "Kendi aboneliğinle yaptığın sohbetlerin velorin hesabına günlük aktarım sınırı doldu. Sohbetler bu Mac'te duruyor; aktarım yarın kendiliğinden sürer.";
const FULL_TIP =
  "Sunucuda bir sohbette saklanabilecek mesaj sınırına ulaşıldı. Sohbet bu Mac'te duruyor; yeni mesajlar velorin hesabına aktarılmaz. Yeni bir sohbet başlatın.";

export function syncFailureTip(errors: string[]): string {
  if (errors.length === 0)
    return "Kendi aboneliğinle yaptığın bazı sohbetler velorin hesabına aktarılamadı; bu Mac'te duruyorlar ve otomatik yeniden denenecek. Şimdi denemek için tıkla.";
  const listed = errors.slice(0, 5).join(" · ") + (errors.length > 5 ? " …" : "");
  return `Kendi aboneliğinle yaptığın bazı sohbetler velorin hesabına aktarılamadı; bu Mac'te duruyorlar. ${listed}. Yeniden denemek için tıkla.`;
}

export function fullLineText(full: string[], openHere: boolean): string {
  if (openHere) return "Bu sohbet çok uzun; yeni bir sohbette devam edin";
  return `${full.length === 1 ? "Bir sohbet" : `${full.length} sohbet`} çok uzun · yeni sohbette devam edin`;
}

export function SyncLines({ path, current, now = Date.now() }: { path: string; current: string | null; now?: number }) {
  const { failing, syncing, errors, quotaUntil, full } = useLocalSyncStatus();
  const line = "block w-full px-2 py-1 text-left text-[11px] leading-snug text-amber-700 dark:text-amber-300";
  return (
    <>
      {quotaUntil > now ? (
        <p className={line} title={QUOTA_TIP}>
          Günlük aktarım sınırı doldu · yarın sürecek
        </p>
      ) : (
        (failing || errors.length > 0) && (
          <button type="button" className={`${line} zelt-row rounded`} title={syncFailureTip(errors)} disabled={syncing} onClick={() => void retryLocalSync()}>
            {syncing ? "Senkronize ediliyor…" : "Bazı sohbetler senkronize edilemedi · yeniden dene"}
          </button>
        )
      )}
      {full.length > 0 && (
        <p className={line} title={FULL_TIP}>
          {fullLineText(full, path === "/dashboard" && !!current && full.includes(current))}
        </p>
      )}
    </>
  );
}
