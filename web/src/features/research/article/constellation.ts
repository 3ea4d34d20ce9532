// What the constellation view says and where its stars go, free of drawing.
type Rec = Record<string, unknown>;
export type Kind = "doktrin" | "ictihat";

export const STAGES = [
  ["anlama", "Anlama"],
  ["bulma", "Bulma"],
  ["okuma", "Okuma"],
  ["kontrol", "Kontrol"],
  ["yazim", "Yazım"],
] as const;
export const SLOW_MS = 20_000;
export const WRITING_MS = 50_000;

export const TIP_COLOURS: Record<string, string> = { m: "90,100,168", t: "90,112,40", pas: "178,74,40", orman: "54,70,31" };

const STOP = new Set(["ve", "ile", "bir", "bu", "için", "olarak", "da", "de", "mi", "nedir", "nasıl", "hangi", "durumu", "hali", "hâli", "halinde", "hâlinde", "konusunda", "hakkında", "ilişkin", "dair"]);

export function topicOf(query: string, konu?: unknown): string {
  if (typeof konu === "string" && konu.trim()) return konu.trim();
  return query
    .replace(/[?.!,;:()"]/g, " ")
    .split(/\s+/)
    .filter((w) => w && !STOP.has(w.toLocaleLowerCase("tr-TR")))
    .slice(0, 5)
    .join(" ");
}

export const stageOf = (p: Rec | null) => (typeof p?.asama === "string" ? p.asama : "anlama");
const ts = (p: Rec | null) => (typeof p?.ts === "number" && Number.isFinite(p.ts) ? p.ts : null);
const since = (p: Rec | null, now: number) => {
  const t = ts(p);
  return t === null ? 0 : now - t;
};

export function isWriting(p: Rec | null, finished: boolean, now: number): boolean {
  const stage = stageOf(p);
  return finished || stage === "yazim" || (stage !== "anlama" && since(p, now) > WRITING_MS);
}

export function stageIndex(p: Rec | null, finished: boolean, now: number): number {
  if (isWriting(p, finished, now)) return 4;
  const i = STAGES.findIndex(([k]) => k === stageOf(p));
  return i < 0 ? 0 : i;
}

const ICTIHAT_WRITING = ["kararları alt meselelere yerleştiriyorum", "akıbetleri ve karşı görüşleri birbirine bağlıyorum", "her atfı okunan kararın künyesine bağlıyorum", "mevzuat ve uygulama notunu tamamlıyorum"];

export function headline(kind: Kind, p: Rec | null, finished: boolean, now: number): [string, string] {
  const ic = kind === "ictihat";
  const stage = stageOf(p);
  const read = p?.okunan && typeof p.okunan === "object" ? (p.okunan as Rec) : null;
  const name = typeof read?.ad === "string" ? read.ad : "";
  const title = typeof read?.baslik === "string" ? read.baslik : "";
  if (finished) return ["Rapor hazır", ic ? "her atıf, okunan kararın künyesine bağlandı" : "her atıf, kaynağın ilgili sayfasına bağlandı"];
  if (isWriting(p, false, now)) return ["Raporu yazıyorum", ic ? ICTIHAT_WRITING[Math.floor(now / 9000) % ICTIHAT_WRITING.length] : "her atıf, kaynağın ilgili sayfasına bağlanıyor"];
  if (stage !== "anlama" && since(p, now) > SLOW_MS)
    return ["Okuduklarımı değerlendiriyorum", ic ? "kararların akıbetini ve birbirleriyle ilişkisini tartıyorum" : "bulguları bir araya getiriyor, gerekirse yeni kaynak arıyorum"];
  if (ic && read && (stage === "okuma" || stage === "kontrol")) return [`Okuyorum — ${name}`, title];
  if (stage === "bulma") return ic ? ["İlgili kararları seçiyorum", "geniş aramanın en alakalı kararları arasından; gerekirse ek arama yapıyorum"] : ["İlgili kaynakları buluyorum", "hukuk dergileri ve lisansüstü tezler arasında"];
  if (stage === "okuma") {
    if (ic) return ["Kararları okuyorum", ""];
    if (!read) return ["Sayfaları okuyorum", ""];
    const page = read.sayfa !== undefined && read.sayfa !== null && read.sayfa !== "" ? `, s. ${String(read.sayfa)}` : "";
    return [`Okuyorum — ${name}`, `${title}${page}`];
  }
  if (stage === "kontrol") return ic ? ["Mevzuatı kontrol ediyorum", "ilgili maddelerin güncel metnine bakıyorum"] : ["Alıntıları kaynağında kontrol ediyorum", "her atfın doğru sayfaya dayandığından emin oluyorum"];
  return ["Sorunuzu inceliyorum", ic ? "konuyu alt meselelere ayırıyorum" : "konuyu alt başlıklara ayırıyorum"];
}

// A star's place on the golden-angle spiral.
export function spiralPlace(index: number, w: number, h: number): [number, number] {
  const angle = index * 2.399;
  const f = index < 8 ? 0.2 : index < 18 ? 0.3 : 0.4;
  return [w / 2 + Math.cos(angle) * w * f * 0.95, h / 2 + Math.sin(angle) * h * f * 1.1];
}

export const easeInOutCubic = (t: number) => (t < 0.5 ? 4 * t * t * t : 1 - Math.pow(-2 * t + 2, 3) / 2);

// The works of a progress record, each key once.
export function worksOf(p: Rec | null): Array<{ k: string; ad: string; tip: string }> {
  const seen = new Set<string>();
  const out: Array<{ k: string; ad: string; tip: string }> = [];
  for (const e of Array.isArray(p?.eserler) ? (p!.eserler as unknown[]) : []) {
    const r = e && typeof e === "object" ? (e as Rec) : {};
    const k = typeof r.k === "string" ? r.k : typeof r.k === "number" ? String(r.k) : "";
    if (!k || seen.has(k)) continue;
    seen.add(k);
    out.push({ k, ad: typeof r.ad === "string" ? r.ad : "", tip: typeof r.tip === "string" ? r.tip : "m" });
  }
  return out;
}
