// Citation lines of decisions: the full label of the case view and the
// shorter form prefixed to copied quotations, including Swiss courts.

export interface DecisionMeta {
  collection?: string;
  daire?: string;
  esas_no?: string;
  karar_no?: string;
  tarih?: string;
  dava_adi?: string;
  court?: string;
}

const COURT_NAMES: Record<string, string> = {
  hukuk: "Yargıtay",
  ceza: "Yargıtay",
  idare: "Danıştay",
  anayasa: "AYM",
  aihm: "AİHM",
  uyusmazlik: "Uyuşmazlık Mahkemesi",
  bgh_straf: "Bundesgerichtshof",
  bgh_zivil: "Bundesgerichtshof",
};

const CASE_COURT_PREFIX: Record<string, string> = {
  ceza: "Yargıtay",
  hukuk: "Yargıtay",
  idare: "Danıştay",
  anayasa: "AYM",
  aihm: "AİHM",
  uyusmazlik: "Uyuşmazlık Mah.",
  bgh_straf: "BGH",
  bgh_zivil: "BGH",
};

const SWISS_COURTS: Record<string, string> = {
  CH_BGer: "Federal Mahkeme (BGer)",
  CH_BGE: "Federal Mahkeme — Resmî Külliyat (BGE)",
  CH_BVGer: "Federal İdare Mahkemesi (BVGer)",
  CH_BSTG: "Federal Ceza Mahkemesi (BStGer)",
  CH_BPatG: "Federal Patent Mahkemesi (BPatGer)",
  CH_VB: "Federal İdari Şikâyet Kararları (VPB)",
  CH_EDOEB: "Federal Veri Koruma ve Şeffaflık Görevlisi (EDÖB)",
  CH_WEKO: "Rekabet Komisyonu (WEKO)",
  CH_Bundesrat: "Federal Konsey",
  TA_SST: "İsviçre Spor Mahkemesi (SSG)",
  XX_Upload: "Kanton Mahkemeleri (karma)",
};

const SWISS_CANTONS: Record<string, string> = {
  ZH: "Zürih", BE: "Bern", LU: "Luzern", UR: "Uri", SZ: "Schwyz", OW: "Obwalden", NW: "Nidwalden", GL: "Glarus",
  ZG: "Zug", FR: "Fribourg", SO: "Solothurn", BS: "Basel-Stadt", BL: "Basel-Landschaft", SH: "Schaffhausen",
  AR: "Appenzell Ausserrhoden", AI: "Appenzell Innerrhoden", SG: "St. Gallen", GR: "Graubünden", AG: "Aargau",
  TG: "Thurgau", TI: "Ticino", VD: "Vaud", VS: "Valais", NE: "Neuchâtel", GE: "Cenevre", JU: "Jura",
};

const SWISS_COURT_KINDS: Record<string, string> = {
  Gerichte: "Mahkemeleri", Obergericht: "Yüksek Mahkemesi", OG: "Yüksek Mahkemesi",
  Verwaltungsgericht: "İdare Mahkemesi", Sozialversicherungsgericht: "Sosyal Sigorta Mahkemesi",
  ZivilStraf: "Hukuk ve Ceza Mahkemeleri", Baurekurs: "İmar İtiraz Komisyonu", Steuerrekurs: "Vergi İtiraz Komisyonu",
  Anwaltsaufsicht: "Avukatlık Denetim Kurulu", Baugesetzgebung: "İmar Mevzuatı Kararları", Omni: "Mahkemeleri",
  FindInfo: "Mahkemeleri", Publikationen: "Mahkeme Yayınları", Weitere: "Diğer Makamları",
  BVD: "Ekonomi ve Sosyal İşler Müdürlüğü", Bericht: "Kararları", Aktuell: "Kararları",
};

export const DICTIONARY_COLLECTIONS = ["bgh_straf", "bgh_zivil", "aihm", "scotus"];

const own = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);
const join = (parts: (string | undefined | false)[]) => parts.filter((p): p is string => !!p).join(", ");
const isBgh = (c?: string) => c === "bgh_straf" || c === "bgh_zivil";
const regional = (daire?: string) => !!daire && /bölge adliye mahkemesi/i.test(daire.replace(/İ/g, "i"));

export function isSwissCollection(collection?: string): boolean {
  return collection === "swiss";
}

export function swissCourtLabel(code?: string): string {
  if (!code) return "İsviçre Mahkemesi";
  if (own(SWISS_COURTS, code)) return SWISS_COURTS[code];
  const cut = code.indexOf("_", 1);
  if (cut > 0) {
    const canton = code.slice(0, cut);
    const kind = code.slice(cut + 1);
    if (own(SWISS_CANTONS, canton)) {
      return own(SWISS_COURT_KINDS, kind) ? `${SWISS_CANTONS[canton]} ${SWISS_COURT_KINDS[kind]}` : `${SWISS_CANTONS[canton]} — ${kind}`;
    }
  }
  return code.replace(/_/g, " ");
}

export function foreignCaseLabel(d: DecisionMeta): string {
  return join([swissCourtLabel(d.court || d.daire), d.esas_no?.trim(), d.tarih]);
}

export function courtLabel(d: DecisionMeta): string {
  const collection = d.collection ?? "";
  const court = own(COURT_NAMES, collection) ? COURT_NAMES[collection] : "";
  if (collection === "swiss") return foreignCaseLabel(d);
  if (d.dava_adi) {
    const name = d.dava_adi.replace(/^(?:CASE OF|AFFAIRE)\s+/i, "");
    return `${court}, ${name}, B. No: ${d.esas_no ?? ""}, ${d.tarih ?? ""}`.trim();
  }
  if (isBgh(collection)) return join(["BGH", d.daire, d.esas_no && "Az. " + d.esas_no, d.tarih]);
  if (collection === "anayasa" && d.daire === "Bireysel Başvuru") {
    return join([court, d.daire, "B. No: " + (d.esas_no ?? ""), d.tarih && "T. " + d.tarih]);
  }
  return join([
    !regional(d.daire) && court,
    d.daire !== court && d.daire,
    d.esas_no && "E. " + d.esas_no,
    d.karar_no && "K. " + d.karar_no,
    d.tarih && "T. " + d.tarih,
  ]);
}

export function caseCitation(meta: DecisionMeta, collection?: string): string {
  if (collection === "swiss") return foreignCaseLabel(meta);
  if (collection === "aihm") return join([meta.dava_adi, meta.esas_no && "B. No: " + meta.esas_no, "AİHM", meta.tarih]);
  if (isBgh(collection)) return join(["BGH", meta.daire, meta.esas_no && "Az. " + meta.esas_no, meta.tarih]);
  const prefix = collection && own(CASE_COURT_PREFIX, collection) ? CASE_COURT_PREFIX[collection] : "";
  return join([
    !regional(meta.daire) && prefix,
    meta.daire,
    meta.esas_no && "E. " + meta.esas_no,
    meta.karar_no && "K. " + meta.karar_no,
    meta.tarih && "T. " + meta.tarih,
  ]);
}
