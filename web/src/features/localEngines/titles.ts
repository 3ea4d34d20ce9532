// A conversation's title in lists: its title, else its last message; a text
// that opens with an attached case file reads "Dosyalı sohbet".
export function conversationDisplayTitle(entry: { title?: string; lastMessage?: string }): string {
  const text = entry.title || entry.lastMessage || "";
  if (text.startsWith("[Bağlı dosya")) return "Dosyalı sohbet";
  return text || "Adsız sohbet";
}
