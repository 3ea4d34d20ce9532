// The wipe of every local conversation on this machine, after a
// confirmation that says how many are not yet on the account.
import { confirmDialog } from "../../ui/confirm";
import { useToastStore } from "../../ui/toasts";
import { listLocalConversations } from "../localEngines/store";
import { countUnsynced, wipeLocalConversations } from "../localEngines/sync";

export function wipeConfirmText(n: number, unsynced: number): string {
  return (
    `Kendi aboneliğinle yaptığın ${n > 0 ? `${n} sohbetin` : "sohbetlerin"} bu Mac'teki kopyası ve yapay zekâ motorlarının bu uygulamada tuttuğu oturum kayıtları silinecek. ` +
    "Sohbetlerin velorin hesabındaki kopyaları silinmez; onları sohbet listesinden tek tek silebilirsin. " +
    (unsynced > 0 ? `${unsynced} sohbet henüz hesabına aktarılmadı; bunlar tamamen silinir. ` : "") +
    "Motor girişlerin (Claude, Codex vb.) korunur. Bu işlem geri alınamaz."
  );
}

export async function LocalDataWipeDialog(returnFocus: HTMLElement | null): Promise<void> {
  const ids = listLocalConversations().map((c) => c.id);
  const ok = await confirmDialog({
    title: "Yerel sohbet verileri silinsin mi?",
    message: wipeConfirmText(ids.length, countUnsynced(ids)),
    confirmLabel: "Hepsini sil",
    danger: true,
    returnFocus,
  });
  if (!ok) return;
  const toast = useToastStore.getState().addToast;
  try {
    const report = await wipeLocalConversations();
    const skipped = Array.isArray(report?.skipped) ? report.skipped : [];
    if (skipped.length > 0) {
      console.warn("Yerel veri silme: silinemeyenler", skipped);
      toast({ type: "error", title: "Bir kısmı silinemedi", message: `Sohbet listesi temizlendi ama motor kayıtlarından ${skipped.length} öğe silinemedi. Yeniden deneyin.` });
    } else {
      toast({ type: "success", title: "Silindi", message: "Yerel sohbet verileri bu Mac'ten silindi." });
    }
  } catch (e) {
    console.error("Yerel veriler silinemedi:", e);
    toast({ type: "error", title: "Silinemedi", message: "Sohbet listesi temizlendi ama motor kayıtları silinemedi. Yeniden deneyin." });
  }
}
