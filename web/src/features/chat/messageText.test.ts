import { describe, expect, it } from "vitest";

import { attachedFileDisplayText } from "./localEngines";
import {
  conversationTitleText,
  decisionLabel,
  messageDisplayText,
  pastTenseLabel,
  plainMessageText,
  replaceLatexArrows,
  splitAttachedFileBlock,
  stripHandoffBlock,
  toolSummaryText,
} from "./messageText";

describe("decisionLabel", () => {
  it.each([
    [{ daire: "3. HD", esas_no: "2019/1", karar_no: "2020/2", tarih: "01.02.2020" }, "3. HD · E. 2019/1, K. 2020/2 · 01.02.2020"],
    [{ esas_no: "2019/1" }, "E. 2019/1"],
    [{ karar_no: "2020/2", tarih: "2020" }, "K. 2020/2 · 2020"],
    [{}, "Karar"],
    [{ daire: "", esas_no: "" }, "Karar"],
  ])("%j -> %s", (decision, label) => expect(decisionLabel(decision)).toBe(label));
});

describe("pastTenseLabel", () => {
  it.each([
    ["Karar aranıyor", "Karar arandı"],
    ["Karar okunuyor", "Karar okundu"],
    ["Benzer kararlar aranıyor", "Benzer kararlar arandı"],
    ["Ajanda kontrol ediliyor", "Ajanda kontrol edildi"],
    ["Süre hesaplanıyor", "Süre hesaplandı"],
    ["Hafızaya kaydediliyor", "Hafızaya kaydedildi"],
    ["Rapor durumuna bakılıyor", "Rapor durumuna bakıldı"],
    ["Etkinlik güncelleniyor", "Etkinlik güncellendi"],
    ["Dosya görüşülüyor", "Dosya görüşüldü"],
    ["my_tool", "my_tool"],
  ])("%s -> %s", (label, past) => expect(pastTenseLabel(label)).toBe(past));
});

describe("toolSummaryText", () => {
  it.each([
    ["case_lookup", "5 karar bulundu", "5 karar bulundu"],
    ["case_lookup", "  {broken", "  {broken"],
    ["update_deadline", '{"updated":true,"title":"Duruşma","sonGun":"2026-01-05"}', "Güncellendi: Duruşma (2026-01-05)"],
    ["delete_deadline", '{"deleted":true,"title":"Duruşma"}', "Silindi: Duruşma"],
    ["create_deadline", '{"created":true,"title":"İstinaf"}', "Ajandaya eklendi: İstinaf"],
    ["create_deadline", '{"created":true,"title":"İstinaf","sonGun":"5 Ocak"}', "Ajandaya eklendi: İstinaf (5 Ocak)"],
    ["get_projects", '{"error":"Yetki yok"}', "Yetki yok"],
    ["get_projects", '{"title":"T","name":"N"}', "T"],
    ["get_projects", '{"name":"N","message":"M"}', "N"],
    ["get_projects", '{"message":"M"}', "M"],
    ["get_projects", '{"count":3}', "Tamamlandı"],
    ["create_deadline", '{"created":false,"title":"X"}', "X"],
    ["x", "", ""],
  ])("%s %s -> %s", (name, summary, shown) => expect(toolSummaryText(name, summary)).toBe(shown));
});

describe("replaceLatexArrows", () => {
  it.each([
    ["A $\\rightarrow$ B", "A → B"],
    ["A $ \\Rightarrow $ B", "A ⇒ B"],
    ["$\\geq$ 5, $\\times$ 2, $\\S$ 3", "≥ 5, × 2, § 3"],
    ["A \\implies B \\leftrightarrow C", "A ⇒ B ↔ C"],
    ["$\\alpha$ kalır", "$\\alpha$ kalır"],
    ["\\to kalır, \\rightarrowx kalır", "\\to kalır, \\rightarrowx kalır"],
    ["\\longrightarrow", "⟶"],
  ])("%s -> %s", (input, output) => expect(replaceLatexArrows(input)).toBe(output));
});

const handoff = "Yeni soru\n\n(Bu sohbet başka bir yapay zekâ motoruyla başladı; yukarıdaki mesaj, aşağıdaki önceki konuşmanın devamıdır.)\n<onceki_konusma>\nKullanıcı: eski\n</onceki_konusma>";
const fileBlockFirst = "[Bağlı dosya — dava]\nBaşlık / talep: Kira tespiti\nÖzet...\n[Dosyanın sonu]\n\nKullanıcının sorusu: Süre ne kadar?";
const fileBlockAfter = "Süre ne kadar?\n\n[Bağlı dosya — dava]\nBaşlık / talep: Kira tespiti\n[Dosyanın sonu]";

describe("stored user texts", () => {
  it.each([
    ["plain text", "Merhaba", "Merhaba"],
    ["hand-over block", handoff, "Yeni soru"],
    ["hand-over without closing tag", "Soru\n\n(not)\n<onceki_konusma>\nKullanıcı: eski", "Soru"],
    ["lone hand-over note", "Soru (Bu sohbet başka bir yapay zekâ motoruyla başladı.)", "Soru"],
    ["file block first", fileBlockFirst, "Süre ne kadar?"],
    ["file block after the question", fileBlockAfter, "Süre ne kadar?"],
    ["file block without question marker", "[Bağlı dosya — x]\nBaşlık / talep: T\n[Dosyanın sonu]\nSoru", "Soru"],
    ["unterminated file block", "Soru\n[Bağlı dosya — x]\nBaşlık / talep: T", "Soru"],
  ])("plainMessageText: %s", (_name, input, plain) => expect(plainMessageText(input)).toBe(plain));

  it("splitAttachedFileBlock reads the title", () => {
    expect(splitAttachedFileBlock(fileBlockFirst)).toMatchObject({ title: "Kira tespiti", found: true });
    expect(splitAttachedFileBlock("yok")).toEqual({ text: "yok", title: null, found: false });
    expect(stripHandoffBlock("düz")).toBe("düz");
  });

  it.each([
    ["display content wins", { content: fileBlockFirst, displayContent: "Gösterilen" }, "Gösterilen"],
    ["no block: unchanged, untrimmed", { content: "  Merhaba \n" }, "  Merhaba \n"],
    ["file block only and the question", { content: fileBlockFirst }, "📎 Kira tespiti\n\nSüre ne kadar?"],
    ["file block without title", { content: "[Bağlı dosya — x]\n[Dosyanın sonu]\nKullanıcının sorusu: S" }, "📎 Bağlı dosya\n\nS"],
    ["hand-over only", { content: handoff }, "Yeni soru"],
  ])("messageDisplayText: %s", (_name, message, shown) => expect(messageDisplayText(message)).toBe(shown));

  it.each([
    ["  Kira   tespiti\n davası ", "Kira tespiti davası"],
    ["[Bağlı dosya — x]\nBaşlık / talep: T\n[Dosyanın sonu]", "Dosyalı sohbet"],
    ["", ""],
    [null, ""],
  ])("conversationTitleText %j -> %j", (title, shown) => expect(conversationTitleText(title)).toBe(shown));

  it.each([
    [fileBlockFirst, "📎 Kira tespiti\n\nSüre ne kadar?"],
    [fileBlockAfter, "📎 Kira tespiti\n\nSüre ne kadar?"],
    ["düz metin", "düz metin"],
  ])("attachedFileDisplayText %j", (input, shown) => expect(attachedFileDisplayText(input)).toBe(shown));
});
