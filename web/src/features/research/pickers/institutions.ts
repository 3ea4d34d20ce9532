// Regulatory institutions whose decisions the service holds: key, full
// name and the multiselect's short label.
export const INSTITUTIONS: ReadonlyArray<{ key: string; name: string; short: string }> = [
  { key: "kik", name: "Kamu İhale Kurumu", short: "KİK" },
  { key: "sayistay", name: "Sayıştay", short: "Sayıştay" },
  { key: "kdk", name: "Kamu Denetçiliği Kurumu", short: "KDK (Ombudsman)" },
  { key: "rekabet", name: "Rekabet Kurumu", short: "Rekabet" },
  { key: "rtuk", name: "RTÜK", short: "RTÜK" },
  { key: "gib", name: "Gelir İdaresi Başkanlığı", short: "GİB (Özelge)" },
  { key: "reklam", name: "Reklam Kurulu", short: "Reklam Kurulu" },
  { key: "tihek", name: "TİHEK", short: "TİHEK" },
  { key: "ysk", name: "Yüksek Seçim Kurulu", short: "YSK" },
  { key: "epdk", name: "EPDK", short: "EPDK" },
  { key: "btk", name: "BTK", short: "BTK" },
  { key: "sigorta_tahkim", name: "Sigorta Tahkim Komisyonu", short: "Sigorta Tahkim" },
  { key: "spk", name: "Sermaye Piyasası Kurulu", short: "SPK" },
  { key: "tbb", name: "Türkiye Barolar Birliği", short: "TBB" },
  { key: "kvkk", name: "KVKK", short: "KVKK" },
  { key: "tff_uck", name: "TFF Uyuşmazlık Çözüm Kurulu", short: "TFF UÇK" },
  { key: "bddk", name: "BDDK", short: "BDDK" },
  { key: "ibk", name: "Danıştay İçtihatları Birleştirme", short: "Danıştay İBK" },
  { key: "kgek", name: "Kamu Görevlileri Etik Kurulu", short: "Etik Kurulu" },
  { key: "koruma", name: "Kültür Varlıklarını Koruma", short: "Kültür Varlıkları" },
  { key: "seddk", name: "SEDDK", short: "SEDDK" },
];

const byKey = new Map(INSTITUTIONS.map((i) => [i.key, i.name]));

export function institutionLabel(key: string | null | undefined): string {
  if (!key) return "Kurul Kararı";
  return byKey.get(key) ?? key.toLocaleUpperCase("tr-TR");
}

export const INSTITUTIONS_BY_LABEL = [...INSTITUTIONS].sort((a, b) => a.short.localeCompare(b.short, "tr"));
