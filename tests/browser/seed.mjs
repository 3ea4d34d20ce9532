// A signed-up lawyer with a little history, for the memory-cloud page (the
// layout checks and the demo of scripts/run): the account's documents, and
// the service's answers for them on the fake service.
export const account = { email: "deniz@example.com", password: "Gizli-sifre-42", uid: "u-deniz" };

// A decision long enough to fill several screens.
export function longDecision() {
  const paragraphs = [
    "YARGITAY 3. HUKUK DAİRESİ",
    "ESAS NO: 2021/17 KARAR NO: 2022/5",
    "Taraflar arasındaki kira bedelinin tespiti davasından dolayı yapılan yargılama sonunda ilk derece mahkemesince verilen karar temyiz edilmiştir.",
  ];
  for (let i = 1; i <= 60; i++)
    paragraphs.push(
      `${i}. Dava, kira bedelinin tespiti istemine ilişkindir. Mahkemece bilirkişi raporuna dayanılarak hakkaniyet indirimi uygulanmış ve yeni dönem kira bedeli belirlenmiştir. Beş yıllık süre dolduktan sonra emsal kira bedelleri, kiralananın durumu ve hakkaniyet ilkesi birlikte gözetilmelidir.`,
    );
  paragraphs.push("SONUÇ: Hükmün ONANMASINA oybirliğiyle karar verildi.");
  return paragraphs.join("\n\n");
}

export const decision = { point_id: 17, collection: "hukuk", daire: "3. Hukuk Dairesi", esas_no: "2021/17", karar_no: "2022/5", tarih: "01.02.2022" };
export const missingDecision = { point_id: 404, collection: "hukuk", daire: "11. Hukuk Dairesi", esas_no: "2017/404", karar_no: "2018/9", tarih: "05.05.2018" };

const answer = [
  "Kira tespitinde hakkaniyet indirimi yerleşik içtihattır:",
  "",
  "9. Hukuk Dairesi 2018/5555 E. sayılı kararında indirim oranını %10 olarak kabul etmiştir.",
  "10. Hukuk Dairesi aynı görüştedir.",
  "",
  `- Yargıtay 3. Hukuk Dairesi ${decision.esas_no} E., ${decision.karar_no} K. sayılı kararı emsal niteliğindedir ve indirimin gerekçesini ayrıntılı biçimde açıklar.`,
  "- Bilirkişi raporu emsal kira bedellerini göstermelidir.",
  "",
  "| Daire | Karar |",
  "|---|---|",
  `| 3. Hukuk Dairesi | ${decision.esas_no} E. sayılı karar indirimi onadı |`,
  "",
  `Eski bir karar: 11. Hukuk Dairesi ${missingDecision.esas_no} E. sayılı karar.`,
].join("\n");

export const conversations = [
  {
    id: "kira-tespit",
    title: "Kira tespit davasında hakkaniyet indirimi",
    ago: 5,
    messages: [
      { id: "m1", role: "user", content: "Kira tespit davasında hakkaniyet indirimi uygulanır mı?" },
      {
        id: "m2",
        role: "assistant",
        content: answer,
        toolCalls: [
          {
            name: "search_cases",
            args: { query: "kira tespit hakkaniyet indirimi" },
            result_summary: "3 karar",
            preview: {
              type: "cases",
              title: "3 karar bulundu",
              cases: [
                { ...decision, summary: "Kira tespitinde hakkaniyet indirimi." },
                { point_id: 55, collection: "hukuk", daire: "9. Hukuk Dairesi", esas_no: "2018/5555", summary: "İndirim oranı." },
                { ...missingDecision, summary: "Eski tarihli karar." },
              ],
            },
          },
          {
            name: "get_case_detail",
            args: { point_id: missingDecision.point_id },
            result_summary: "Karar okundu",
            preview: { type: "case_detail", ...missingDecision, content: "Eski karar: kiracının temerrüdü nedeniyle tahliye istemi kabul edilmiştir." },
          },
        ],
      },
    ],
  },
  {
    id: "tahliye",
    title: "Tahliye taahhüdünün geçerliliği",
    ago: 90,
    messages: [
      { id: "t1", role: "user", content: "Tahliye taahhüdü ne zaman geçerlidir?" },
      { id: "t2", role: "assistant", content: "Tahliye taahhüdü, kiralananın tesliminden **sonra** yazılı olarak verilmelidir (TBK m. 352)." },
    ],
  },
  {
    id: "rapor",
    title: "Kira uyarlama raporu",
    ago: 60 * 26,
    messages: [
      { id: "r1", role: "user", content: "Kira uyarlama için rapor hazırla." },
      {
        id: "r2",
        role: "assistant",
        content: "Raporunuz hazır; sağdaki önizlemede açabilirsiniz.",
        toolCalls: [
          {
            name: "create_report",
            args: { query: "kira uyarlama" },
            result_summary: "Rapor hazır",
            preview: {
              type: "report",
              title: "Kira uyarlama raporu",
              content: [
                "## Değerlendirme",
                "",
                "Aşırı ifa güçlüğünde kira bedeli uyarlanabilir 【1】.",
                "",
                "1. Sözleşme kurulduktan sonra olağanüstü bir durum doğmalıdır.",
                "2. Durum öngörülemez olmalıdır.",
                "",
                `Yargıtay 3. Hukuk Dairesi E. ${decision.esas_no}, K. ${decision.karar_no} sayılı kararında aynı görüş benimsenmiştir.`,
              ].join("\n"),
              sources: [{ ...decision }],
            },
          },
        ],
      },
    ],
  },
];

export const caseFile = {
  id: "dosya-1",
  title: "Ataşehir tahliye dosyası",
  userIntent: "Kiracının tahliyesi için dilekçe",
  topics: [{ baslik: "Temerrüt", research: { status: "completed" } }, { baslik: "İhtar" }],
};

// The memory cloud's seed: the account, its profile, the conversations and
// the case file.
export function memorySeed() {
  const base = `users/${account.uid}`;
  const docs = { [base]: { email: account.email, displayName: "Deniz Aksoy", source: "invite" } };
  for (const c of conversations) docs[`${base}/conversations/${c.id}`] = { title: c.title, updatedAt: { $ago: c.ago }, createdAt: { $ago: c.ago + 10 } };
  const { id, ...file } = caseFile;
  docs[`${base}/document-analyses/${id}`] = { ...file, createdAt: { $ago: 30 }, updatedAt: { $ago: 30 } };
  return { accounts: [account], docs };
}

// The fake service's standing answers for the seeded account.
export function serveSeed(svc) {
  for (const c of conversations) svc.always(`GET /chat/conversations/${c.id}/messages`, { status: 200, json: { messages: c.messages, hasMore: false } });
  svc.always(`GET /source/hukuk/${decision.point_id}`, { status: 200, json: { ...decision, text: longDecision(), paragrafli: false } });
  svc.always("GET /source/*", { status: 404, json: { detail: "Not Found" } });
}

// The seed's documents with their times made real, under another uid (the
// Auth emulator chooses its own), for writing through the emulator.
export function seedDocuments(uid) {
  const now = Date.now();
  const revive = (v) => {
    if (Array.isArray(v)) return v.map(revive);
    if (v && typeof v === "object") {
      if (typeof v.$ago === "number") return new Date(now - v.$ago * 60_000);
      if (typeof v.$date === "string") return new Date(v.$date);
      return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, revive(x)]));
    }
    return v;
  };
  const prefix = `users/${account.uid}`;
  return Object.entries(memorySeed().docs).map(([path, data]) => [path.startsWith(prefix) ? `users/${uid}${path.slice(prefix.length)}` : path, revive(data)]);
}
