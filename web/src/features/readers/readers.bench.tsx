// Figures for the readers (not a test): first render of 200 KB reports in
// both layouts, a re-render with the same props, the adversarial texts, and
// a 300 KB decision. Run: npx vitest bench --run src/features/readers
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { bench, describe } from "vitest";

import { buildArticleIndex } from "./articleIndex";
import { FormattedCaseText } from "./FormattedCaseText";
import { linkCitations } from "./linkCitations";
import { ReportContent } from "./ReportContent";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const sources = Array.from({ length: 40 }, (_, i) => ({ esas_no: `20${10 + (i % 10)}/${100 + i}` }));
const articles = Array.from({ length: 20 }, (_, i) => ({ authors: [`Yazar${i} Soyad${i}`], title: `Eser ${i}`, pdf_url: `/f/${i}.pdf`, first_page: 10 }));

function standardReport(size: number): string {
  const parts = ["**EMSAL DAYANAĞI: KISMEN — olaylar kısmen örtüşüyor.**", ""];
  for (let i = 0; parts.join("\n").length < size; i++) {
    parts.push(
      `#### Yargıtay ${1 + (i % 20)}. Hukuk Dairesi 20${10 + (i % 10)}/${100 + (i % 40)} 【${1 + (i % 40)}】`,
      `**Olay:** Davacı, Yargıtay 3. HD, E. 2019/${i}, K. 2020/${i} sayılı kararına dayanarak 【${1 + (i % 40)}:tespit edilen olgu ${i}】 alacak istemiştir (Soyad${i % 20}, s. ${12 + (i % 30)}).`,
      `**Değerlendirme:** BGH, 1 StR ${i}/19 kararıyla da uyumludur; (Yazar, s. 4; Diğer, s. 9) görüşü ve \`【2】\` kaynak.`,
      "",
      i % 25 === 0 ? '{"title": "Karşılaştırma", "headers": ["Ölçüt", "Karar A", "Karar B"], "rows": [["Kusur", "Var", "Yok"], ["Zarar", "Evet", "Hayır"]]}' : "",
      "",
    );
  }
  return parts.join("\n");
}

function advancedReport(size: number): string {
  const parts = ["# İÇTİHAT RAPORU", "Giriş metni.", "## 1. Kısa Cevap", "**Öncü cümle.** Devamı."];
  for (let i = 0; parts.join("\n").length < size; i++) {
    parts.push(`## ${i + 2}. Bölüm ${i}`, "Bölüm metni.", `### A) Alt başlık ${i}`);
    for (let j = 0; j < 5; j++) {
      parts.push(`**Kural:** Kural ${j} (Yargıtay 3. Hukuk Dairesi, E. 2019/${i}, K. 2020/${j}) 【${1 + (j % 40)}】 ve (Soyad${j}, s. 15).`);
    }
  }
  return parts.join("\n");
}

const ADVERSARIAL: [string, string][] = [
  ["10,000 unclosed table openers in 190 KB", ('{"rows": ' + "x".repeat(10)).repeat(10_000) + "y".repeat(190_000 - 190_000 / 2)],
  ["one 50 KB '**Karar 1' line without a year/number", "**Karar 1 " + "ab ".repeat(16_700)],
  ["200 KB unclosed academic group", "(" + "Yılmaz, s. 4 ve ".repeat(12_500)],
];

function decision(size: number): string {
  const parts = ["3. Ceza Dairesi 2019/1234 E. , 2020/55 K.", "", "MAHKEMESİ : Asliye Ceza", "SANIK : A. B.", ""];
  for (let i = 0; parts.join("\n").length < size; i++) {
    parts.push(`${["I", "II", "III", "IV"][i % 4]}. BÖLÜM ${i}`, "", `Sanık hakkında ${i}. madde uyarınca KASTEN yaralama suçundan açılan davada, Yargıtay CGK içtihadı gözetilerek değerlendirme yapılmıştır. Deliller toplanmış ve tartışılmıştır.`, "");
  }
  parts.push("Hükmün BOZULMASINA oybirliğiyle karar verildi.");
  return parts.join("\n");
}

const std = standardReport(200_000);
const adv = advancedReport(200_000);
const dec = decision(300_000);
const index = buildArticleIndex(articles);

function mount(): { root: Root; el: HTMLElement } {
  const el = document.createElement("div");
  document.body.appendChild(el);
  return { root: createRoot(el), el };
}

const once = { iterations: 3, warmupIterations: 0, time: 0 };

describe("report, 200 KB", () => {
  for (const [name, content, variant] of [["standard", std, "standart"], ["advanced", adv, "ileri"]] as const) {
    bench(`${name}: first render`, () => {
      const { root, el } = mount();
      act(() => root.render(<ReportContent content={content} sources={sources} articles={articles} variant={variant} onCitationClick={() => {}} />));
      act(() => root.unmount());
      el.remove();
    }, once);
  }
  const { root } = mount();
  const props = { content: std, sources, articles, onCitationClick: () => {} };
  act(() => root.render(<ReportContent {...props} />));
  bench("standard: re-render with the same props", () => {
    act(() => root.render(<ReportContent {...props} onCitationClick={() => {}} />));
  }, { iterations: 20, warmupIterations: 2, time: 0 });
});

describe("linkCitations on adversarial texts", () => {
  for (const [name, text] of ADVERSARIAL) bench(name, () => void linkCitations(text, index, sources), once);
});

describe("decision, 300 KB", () => {
  bench("FormattedCaseText: first render", () => {
    const { root, el } = mount();
    act(() => root.render(<FormattedCaseText text={dec} highlight="KASTEN yaralama suçundan açılan" collection="ceza" caseMeta={{ esas_no: "2019/1234" }} />));
    act(() => root.unmount());
    el.remove();
  }, once);
});
