// Lays out the raw text of a court decision: the structured segments of a
// paragraphed text (title, header rows, sections, paragraphs and the
// verdict), or sentence groups for a text without paragraphs.

export type CaseSegment =
  | { tur: "baslik"; metin: string }
  | { tur: "kunye"; satirlar: { etiket: string; deger: string }[] }
  | { tur: "bolum"; no: string; metin: string }
  | { tur: "paragraf"; metin: string; hukum: boolean };

const NOISE = '"İçtihat Metni"';
const LABEL_LINE = /^([A-ZÇĞİÖŞÜÂÎÛ][A-ZÇĞİÖŞÜÂÎÛ .]{2,40}?)\s*:\s*(.+)$/;
// I to XIII (written out in full: XI to XIII need their own branch).
const SECTION_LINE = /^((?:I{1,3}|IV|VI{0,3}|IX|XI{0,3})\.)\s+(.{3,90})$/;
const VERDICT = /oybirliği|oyçokluğu|BOZULMASINA|ONANMASINA|karar verildi/;

export function decodeEntities(s: string): string {
  return s.replace(/&(quot|amp|lt|gt);/g, (_m, e: string) => ({ quot: '"', amp: "&", lt: "<", gt: ">" })[e]!);
}

export function parseCaseText(text: string): CaseSegment[] {
  const segments: CaseSegment[] = [];
  let paragraphChars = 0;
  const blocks = text.split(/\n\s*\n/);
  blocks.forEach((block, blockNo) => {
    const lines = block
      .split("\n")
      .map((l) => l.trim())
      .filter((l) => l !== "" && l !== NOISE);
    let collected: string[] = [];
    let collectedChars = 0;
    let afterRow = false;
    const flush = () => {
      if (collected.length === 0) return;
      const metin = collected.join("\n");
      segments.push({ tur: "paragraf", metin, hukum: false });
      paragraphChars += metin.length;
      collected = [];
      collectedChars = 0;
    };
    for (const line of lines) {
      const wasAfterRow = afterRow;
      afterRow = false;
      if (blockNo === 0 && segments.length === 0 && /\d+\s*\/\s*\d+\s*E\./.test(line)) {
        segments.push({ tur: "baslik", metin: line });
        continue;
      }
      let label = LABEL_LINE.exec(line);
      if (label && paragraphChars + collectedChars > 400) {
        const name = label[1].trim();
        if (name === "SONUÇ" || name === "HÜKÜM" || name === "KARAR") flush();
        label = null;
      }
      const last = segments[segments.length - 1];
      if (!label && wasAfterRow && last?.tur === "kunye" && line.length <= 120 && !/[.:]$/.test(line)) {
        const row = last.satirlar[last.satirlar.length - 1];
        row.deger += " " + line;
        afterRow = true;
        continue;
      }
      if (label) {
        flush();
        const row = { etiket: label[1].trim(), deger: label[2] };
        const tail = segments[segments.length - 1];
        if (tail?.tur === "kunye") tail.satirlar.push(row);
        else segments.push({ tur: "kunye", satirlar: [row] });
        afterRow = true;
        continue;
      }
      const section = SECTION_LINE.exec(line);
      if (section && section[2] === section[2].toLocaleUpperCase("tr")) {
        flush();
        segments.push({ tur: "bolum", no: section[1], metin: section[2] });
        continue;
      }
      collected.push(line);
      collectedChars += line.length + (collected.length > 1 ? 1 : 0);
    }
    flush();
  });
  let seen = 0;
  for (let i = segments.length - 1; i >= 0 && seen < 3; i--) {
    const s = segments[i];
    if (s.tur !== "paragraf") continue;
    seen++;
    if (s.metin.length <= 800 && VERDICT.test(s.metin)) {
      s.hukum = true;
      break;
    }
  }
  return segments;
}

// Sentence groups of a text without paragraphs: at most three sentences or
// about 600 characters each.
export function sentenceGroups(text: string): string[] {
  const PROTECT = "\uE002";
  let s = decodeEntities(text).split(NOISE).join("").trim();
  s = s
    .replace(/(\d+(?:\/\d+)?)\.(\s*(?:madde|fıkra|bent))/gi, `$1${PROTECT}$2`)
    .replace(/(\d+(?:\/\d+)?)\.(\s*(?:Ceza|Hukuk|İdare|Asliye|Ağır|Sulh))/g, `$1${PROTECT}$2`)
    .replace(/\b(Esas|Karar),/g, "$1")
    .replace(/(^|[^\p{L}])(\p{Lu})\.(?=\s*\p{Lu}\.)/gu, `$1$2${PROTECT}`);
  const sentences = s.split(/(?<=[.!?])\s+(?=[A-ZÇĞİÖŞÜ0-9])/).map((x) => x.split(PROTECT).join("."));
  const groups: string[] = [];
  let group: string[] = [];
  let size = 0;
  for (const sentence of sentences) {
    group.push(sentence);
    size += sentence.length + 1;
    if (group.length >= 3 || size > 600) {
      groups.push(group.join(" "));
      group = [];
      size = 0;
    }
  }
  if (group.length) groups.push(group.join(" "));
  return groups.filter((g) => g.trim() !== "");
}

// The sentence around a word in a paragraph's text, for the dictionary.
export function sentenceAround(paragraph: string, word: string): string {
  const at = paragraph.toLocaleLowerCase("tr").indexOf(word.toLocaleLowerCase("tr"));
  if (at < 0) return word;
  const before = paragraph.slice(0, at);
  const start = Math.max(before.lastIndexOf(". "), before.lastIndexOf("! "), before.lastIndexOf("? "));
  const from = start < 0 ? 0 : start + 2;
  const end = /[.!?](?=\s)/g;
  end.lastIndex = at + word.length;
  const m = end.exec(paragraph);
  return paragraph.slice(from, m ? m.index + 1 : paragraph.length).trim();
}
