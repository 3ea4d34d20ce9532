// Deleting every local conversation's data on this machine, after a
// confirmation, through the host's "local_data_wipe".
import { invokeCommand } from "../../host/commands";
import { confirmDialog } from "../../ui/confirm";
import { useToastStore } from "../../ui/toasts";
import { listLocalConversations } from "../localEngines/store";

export async function confirmLocalDataWipe(returnFocus: HTMLElement | null): Promise<void> {
  const ok = await confirmDialog({
    title: "Yerel sohbet verileri silinsin mi?",
    message: "Bu Mac'teki yerel sohbetler ve yapay zekâ aboneliklerinin bu sohbetler için tuttuğu oturum dosyaları silinecek. Bu işlem geri alınamaz.",
    confirmLabel: "Hepsini sil",
    danger: true,
    returnFocus,
  });
  if (!ok) return;
  const toast = useToastStore.getState().addToast;
  try {
    await invokeCommand("local_data_wipe", { convs: listLocalConversations().map((c) => c.id) });
    toast({ type: "success", title: "Silindi", message: "Yerel sohbet verileri silindi." });
  } catch (e) {
    console.error("Yerel veriler silinemedi:", e);
    toast({ type: "error", title: "Silinemedi", message: "Yerel sohbet verileri silinemedi." });
  }
}
