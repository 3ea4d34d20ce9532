// The advanced report engine's fixed layout: citation chips, and the split
// of the text into numbered sections with lettered sub-boxes.

export interface CitationChip {
  kunye: string;
  kisa: string;
  no: number;
}

export interface SubBox {
  harf: string;
  baslik: string;
  satirlar: string[];
}

export interface Section {
  no: string;
  baslik: string;
  tur: "kisa" | "karsi" | "not" | "mev" | "";
  on: string;
  altlar: SubBox[];
}

export interface AdvancedReport {
  intro: string;
  sections: Section[];
}

const COURT_ABBREVIATIONS: [RegExp, (m: RegExpExecArray) => string][] = [
  [/Ceza Genel Kurulu/i, () => "CGK"],
  [/Hukuk Genel Kurulu/i, () => "HGK"],
  [/İdari Dava Daireleri Kurulu/i, () => "İDDK"],
  [/Vergi Dava Daireleri Kurulu/i, () => "VDDK"],
  [/Büyük Genel Kurul/i, () => "YBGK"],
  [/Bölge Adliye Mahkemesi[^\n]*?(\d+)\.\s*(Hukuk|Ceza)/i, (m) => `BAM ${m[1]}. ${m[2][0].toLocaleUpperCase("tr")}D`],
  [/Danıştay[^\n]*?(\d+)\.\s*Daire/i, (m) => `Danıştay ${m[1]}. D`],
  [/(\d+)\.\s*Ceza Dairesi/i, (m) => `${m[1]}. CD`],
  [/(\d+)\.\s*Hukuk Dairesi/i, (m) => `${m[1]}. HD`],
  [/Anayasa Mahkemesi|\bAYM\b/i, () => "AYM"],
  [/AİHM|İnsan Hakları Mahkemesi/i, () => "AİHM"],
];

export function shortCitation(text: string): string {
  let court = "";
  for (const [re, make] of COURT_ABBREVIATIONS) {
    const m = re.exec(text);
    if (m) {
      court = make(m);
      break;
    }
  }
  if (!court) court = text.split(/[,(]/)[0].trim().split(/\s+/).slice(0, 2).join(" ");
  let no = "";
  const k = /K\.\s*(\d{4}\s*\/\s*\d+)/.exec(text);
  const e = /E\.\s*(\d{4}\s*\/\s*\d+)/.exec(text);
  const b = /B\.\s*(?:No[.:]?\s*)?(\d{4}\s*\/\s*\d+)/i.exec(text) ?? /\b(\d{2,6}\/\d{2})\b/.exec(text);
  const year = /\b(19\d{2}|20\d{2})\b/.exec(text);
  if (k) no = k[1];
  else if (e) no = "E. " + e[1];
  else if (b) no = court === "AYM" ? "B. " + b[1] : b[1];
  else if (year) no = year[1];
  return (court + " " + no.replace(/\s+/g, "")).trim();
}

export function extractCitationChips(body: string): { text: string; chips: CitationChip[] } {
  const chips: CitationChip[] = [];
  const text = body.replace(/\(([^()\n]{6,240}?)\)\s*【(\d+)】/g, (m, inner: string, n: string) => {
    if (!/\d{4}\s*\/\s*\d+|\b(?:19|20)\d{2}\b/.test(inner)) return m;
    chips.push({ kunye: inner.trim(), kisa: shortCitation(inner), no: Number(n) });
    return `<span class="kchip" data-k="${chips.length - 1}"></span>`;
  });
  return { text, chips };
}

function sectionKind(title: string): Section["tur"] {
  const t = title.toLocaleLowerCase("tr");
  if (t.includes("kısa cevap")) return "kisa";
  if (/ayrışan|karşı görüş|istisna/.test(t)) return "karsi";
  if (t.includes("uygulama not")) return "not";
  if (t.includes("mevzuat")) return "mev";
  return "";
}

const strip = (s: string) => s.replace(/\*\*/g, "").replace(/\s+/g, " ").trim();

// A bold label at the start of a line becomes a coloured label span.
export function applyLabelRule(line: string): string {
  return line.replace(/^\*\*([^*\n]{2,48}?)\s*[.:]\*\*\s*/, (_m, label: string) => {
    const l = label.toLocaleLowerCase("tr");
    const kind = l.startsWith("kural") ? "kural" : l.startsWith("uygulama") ? "uyg" : "diger";
    return `<span class="ir-etiket ir-etiket-${kind}">${label}</span> `;
  });
}

export function splitAdvancedReport(text: string): AdvancedReport {
  const intro: string[] = [];
  const sections: Section[] = [];
  let section: Section | null = null;
  let box: SubBox | null = null;
  let row: string[] | null = null;
  const closeRow = () => {
    if (box && row && row.join("\n").trim()) box.satirlar.push(row.join("\n"));
    row = null;
  };
  for (const line of text.split("\n")) {
    if (/^#\s+.*RAPOR/i.test(line)) continue;
    const h2 = /^##\s+(?:(\d+)[.)]\s*)?(.+)$/.exec(line);
    if (h2 && !line.startsWith("###")) {
      closeRow();
      box = null;
      const baslik = strip(h2[2]);
      section = { no: h2[1] ?? "", baslik, tur: sectionKind(baslik), on: "", altlar: [] };
      sections.push(section);
      continue;
    }
    const h3 = section ? /^###\s+(?:([A-ZÇĞİÖŞÜ]|\d+)[.)]\s*)?(.+)$/.exec(line) : null;
    if (section && h3) {
      closeRow();
      box = { harf: h3[1] ?? "", baslik: strip(h3[2]), satirlar: [] };
      section.altlar.push(box);
      continue;
    }
    if (!section) {
      intro.push(line);
    } else if (box) {
      if (/^\*\*/.test(line)) closeRow();
      (row ??= []).push(applyLabelRule(line));
    } else {
      section.on += applyLabelRule(line) + "\n";
    }
  }
  closeRow();
  const kisa = sections.find((s) => s.tur === "kisa");
  if (kisa) kisa.on = kisa.on.replace(/^(\s*)\*\*([^*]+)\*\*/, '$1<span class="ir-lead">$2</span>');
  return { intro: intro.join("\n"), sections };
}
