// A page with one large case file (40 researched topics, 20 documents, 30
// articles of law) on the in-memory cloud, for the pane bench: the file
// opens when `window.__openCase()` is called. Not part of the bundle.
import { createRoot } from "react-dom/client";

import { MemoryTimestamp } from "../../cloud/memory";
import { useRouterStore } from "../../services/router";
import { AuthProvider } from "../auth/AuthProvider";
import { signedInCloud } from "../research/testCloud";
import { CaseFileScreen } from "./CaseFileScreen";

const para = (i: number) =>
  `Yargıtay ${i}. Hukuk Dairesi'nin yerleşik içtihadına göre kiracının temerrüdü halinde **iki haklı ihtar** tahliye sebebidir 【${(i % 8) + 1}】. Kira bedelinin ödenmemesi, sözleşmenin feshi ve tahliye davası bakımından ayrı ayrı değerlendirilir.`;
const report = (n: number) => `## Değerlendirme\n\n${Array.from({ length: 14 }, (_, i) => para(n + i)).join("\n\n")}\n\n- birinci sonuç\n- ikinci sonuç\n`;
const sources = Array.from({ length: 8 }, (_, i) => ({ id: 900 + i, daire: `${i + 1}. Hukuk Dairesi`, esas_no: `2021/${i + 10}`, karar_no: `2022/${i + 3}`, tarih: "01.02.2022" }));

async function start() {
  const mem = await signedInCloud();
  await mem.docs.set("users/u1/document-analyses/bench", {
    title: "Büyük dosya",
    createdAt: new MemoryTimestamp(Date.now() - 86_400_000),
    userIntent: "Tahliye ve alacak",
    belge_turu: "Kira sözleşmesi",
    hukuk_dali: "kira_hukuku",
    taraflar: { davaci: "Ayşe Kaya", davali: "Mehmet Demir" },
    izahat: report(1),
    tartisma_sorulari: ["Birinci soru?", "İkinci soru?"],
    belge_ozetleri: Array.from({ length: 20 }, (_, i) => ({ dosya_adi: `belge-${i + 1}.pdf`, ozet: report(i) })),
    madde_metinleri: Array.from({ length: 30 }, (_, i) => ({ kisaltma: "TBK", madde_no: 300 + i, baslik: `Madde ${i}`, text: para(i) })),
    topics: Array.from({ length: 40 }, (_, i) => ({
      baslik: `Konu ${i + 1}: kira ilişkisinde temerrüt`,
      arama_sorgusu: `konu ${i + 1}`,
      koleksiyon: "hukuk",
      oncelik: i < 5 ? "cekirdek" : "destekleyici",
      reportAnswer: report(i),
      reportSources: sources,
      totalFound: 8,
      researchedAt: Date.now() - 3_600_000,
    })),
    synthesisReport: report(50),
    synthesisCompletedAt: Date.now(),
    petitionText: `ANKARA 3. SULH HUKUK MAHKEMESİ'NE\n\nAÇIKLAMALAR\n${Array.from({ length: 30 }, (_, i) => para(i)).join("\n\n")}`,
    petitionJobId: "j-bench",
    petitionGeneratedAt: Date.now(),
  });
  await mem.docs.set("users/u1/drafts/d1", { title: "Dilekçe", content: "<p>x</p>", petitionJobId: "j-bench", petitionDocId: "bench", revision: 0, updatedAt: new MemoryTimestamp(Date.now()) });
  (window as unknown as { __openCase: () => void }).__openCase = () => useRouterStore.getState().navigate("/dashboard/dava/bench");
  function Root() {
    const path = useRouterStore((s) => s.path);
    return path.startsWith("/dashboard/dava/") ? <CaseFileScreen /> : <p data-idle>hazır</p>;
  }
  createRoot(document.getElementById("root")!).render(
    <div style={{ height: "100vh", display: "flex", flexDirection: "column" }}>
      <AuthProvider>
        <Root />
      </AuthProvider>
    </div>,
  );
}

void start();
