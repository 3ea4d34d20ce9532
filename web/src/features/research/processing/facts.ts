// "Biliyor muydunuz?": what the progress view shows while a job runs.
export interface Fact {
  text: string;
  source: string;
}

export const FACTS: readonly Fact[] = [
  { text: "AYM'de bir davanın ortalama süresi yaklaşık 2,9 yıl (1.066 gün) sürmektedir.", source: "velorin istatistik · Anayasa Mahkemesi" },
  { text: "Kasten öldürme davalarında ortalama ceza süresi 11,3 yıl, medyan ise 9,8 yıldır.", source: "velorin istatistik · Ceza süreleri" },
  { text: "Yargıtay ceza dairelerine gelen dosyaların yarıdan fazlası onama ile sonuçlanmaktadır.", source: "velorin istatistik · Yargıtay kararları" },
  { text: "Danıştay'da bir dosyanın karara bağlanması ortalama 1,5 yıl sürmektedir.", source: "velorin istatistik · Danıştay" },
  { text: "Hırsızlık suçu, Yargıtay'a en sık taşınan suç tipleri arasında ilk sıralardadır.", source: "velorin istatistik · Suç tipleri" },
  { text: "Bozma kararlarının önemli bir kısmı eksik inceleme gerekçesine dayanmaktadır.", source: "velorin istatistik · Bozma gerekçeleri" },
  { text: "İş davalarında işçi lehine sonuçlanan kararların oranı yüzde 60'ın üzerindedir.", source: "velorin istatistik · Hukuk daireleri" },
  { text: "AİHM'in Türkiye hakkındaki kararlarının çoğu adil yargılanma hakkıyla ilgilidir.", source: "velorin istatistik · AİHM" },
  { text: "Uyuşmazlık Mahkemesi kararlarının büyük bölümü görev uyuşmazlıklarına ilişkindir.", source: "velorin istatistik · Uyuşmazlık Mahkemesi" },
  { text: "Kararların yaklaşık üçte biri iki yıl içinde kesinleşmektedir.", source: "velorin istatistik · Kesinleşme süreleri" },
  { text: "velorin; Yargıtay, Danıştay, AYM, AİHM ve Uyuşmazlık Mahkemesi kararlarını tek yerde arar.", source: "velorin" },
  { text: "Araştırmalarınızı projelerde toplayabilir, önemli kararları favorilerinize ekleyebilirsiniz.", source: "velorin" },
];
