import { describe, expect, it } from "vitest";

import { caseCitation, courtLabel, swissCourtLabel } from "./courtLabels";

describe("courtLabel", () => {
  it.each([
    [{ collection: "anayasa", daire: "Bireysel Başvuru", esas_no: "2018/123", tarih: "1.2.2020" }, "AYM, Bireysel Başvuru, B. No: 2018/123, T. 1.2.2020"],
    [{ collection: "hukuk", daire: "İstanbul Bölge Adliye Mahkemesi 3. Hukuk Dairesi", esas_no: "2020/1", karar_no: "2021/2" }, "İstanbul Bölge Adliye Mahkemesi 3. Hukuk Dairesi, E. 2020/1, K. 2021/2"],
    [{ collection: "ceza", daire: "3. Ceza Dairesi", esas_no: "2019/5", tarih: "2.3.2020" }, "Yargıtay, 3. Ceza Dairesi, E. 2019/5, T. 2.3.2020"],
    [{ collection: "uyusmazlik", esas_no: "2019/5" }, "Uyuşmazlık Mahkemesi, E. 2019/5"],
    [{ collection: "bgh_straf", daire: "1. Strafsenat", esas_no: "1 StR 12/19" }, "BGH, 1. Strafsenat, Az. 1 StR 12/19"],
    [{ collection: "aihm", dava_adi: "CASE OF X v. TURKEY", esas_no: "123/10", tarih: "2015" }, "AİHM, X v. TURKEY, B. No: 123/10, 2015"],
    [{ collection: "swiss", court: "ZH_Obergericht", esas_no: " LB1 ", tarih: "2020" }, "Zürih Yüksek Mahkemesi, LB1, 2020"],
  ])("%j", (d, want) => expect(courtLabel(d)).toBe(want));
});

describe("caseCitation", () => {
  it.each([
    ["uyusmazlik", { daire: "Hukuk Bölümü", esas_no: "2019/5" }, "Uyuşmazlık Mah., Hukuk Bölümü, E. 2019/5"],
    ["bgh_zivil", { daire: "XII", esas_no: "XII ZR 1/20", tarih: "2021" }, "BGH, XII, Az. XII ZR 1/20, 2021"],
    ["aihm", { dava_adi: "X v. Turkey", esas_no: "1/10", tarih: "2015" }, "X v. Turkey, B. No: 1/10, AİHM, 2015"],
  ])("%s", (collection, meta, want) => expect(caseCitation(meta, collection)).toBe(want));
});

describe("swissCourtLabel", () => {
  it.each([
    ["", "İsviçre Mahkemesi"],
    ["CH_BGer", "Federal Mahkeme (BGer)"],
    ["ZH_Obergericht", "Zürih Yüksek Mahkemesi"],
    ["BE_Neues", "Bern — Neues"],
    ["XY_Obergericht_A", "XY Obergericht A"],
    ["constructor", "constructor"],
  ])("%j", (code, want) => expect(swissCourtLabel(code)).toBe(want));
});
