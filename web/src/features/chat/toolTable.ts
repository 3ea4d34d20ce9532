// Icons and Turkish progress labels of the assistant's tools; any other
// tool shows the magnifying glass and its own name.
import {
  BookOpenIcon,
  BrainIcon,
  CalculatorIcon,
  CalendarDotsIcon,
  FileMagnifyingGlassIcon,
  FileTextIcon,
  FoldersIcon,
  HeartIcon,
  MagnifyingGlassIcon,
  PlusCircleIcon,
  ScalesIcon,
  type Icon,
} from "@phosphor-icons/react";

import { pastTenseLabel } from "./messageText";

const TOOLS: Record<string, [Icon, string]> = {
  case_lookup: [MagnifyingGlassIcon, "Karar aranıyor"],
  read_case: [BookOpenIcon, "Karar okunuyor"],
  find_similar: [MagnifyingGlassIcon, "Benzer kararlar aranıyor"],
  create_research_job: [BookOpenIcon, "Araştırma başlatılıyor"],
  search_user_archive: [BookOpenIcon, "Arşivde aranıyor"],
  read_report: [BookOpenIcon, "Rapor okunuyor"],
  dosya_bolumu_oku: [BookOpenIcon, "Dosya okunuyor"],
  belge_ara: [FileMagnifyingGlassIcon, "Belgede aranıyor"],
  belge_oku: [FileTextIcon, "Belge okunuyor"],
  rapor_durumu: [FileTextIcon, "Rapor durumuna bakılıyor"],
  rapor_bolumu_oku: [BookOpenIcon, "Rapor okunuyor"],
  platform_rehberi: [BookOpenIcon, "Kullanım rehberine bakılıyor"],
  get_favorites: [HeartIcon, "Favoriler getiriliyor"],
  get_projects: [FoldersIcon, "Projeler getiriliyor"],
  calculate_deadline: [CalculatorIcon, "Süre hesaplanıyor"],
  calculate_sentence: [CalculatorIcon, "İnfaz hesaplanıyor"],
  save_memory: [BrainIcon, "Hafızaya kaydediliyor"],
  get_deadlines: [CalendarDotsIcon, "Ajanda kontrol ediliyor"],
  create_deadline: [CalendarDotsIcon, "Ajandaya ekleniyor"],
  update_deadline: [CalendarDotsIcon, "Etkinlik güncelleniyor"],
  delete_deadline: [CalendarDotsIcon, "Etkinlik siliniyor"],
  add_to_favorites: [HeartIcon, "Favorilere ekleniyor"],
  add_to_project: [PlusCircleIcon, "Projeye ekleniyor"],
  search_mevzuat: [ScalesIcon, "Mevzuatta aranıyor"],
  search_cases: [MagnifyingGlassIcon, "İçtihat aranıyor"],
  find_citing_cases: [MagnifyingGlassIcon, "Atıf yapan kararlar aranıyor"],
  doktrin_ara: [BookOpenIcon, "Doktrinde aranıyor"],
  doktrin_sayfa: [BookOpenIcon, "Eser sayfası okunuyor"],
  suggest_module: [MagnifyingGlassIcon, "Modül öneriliyor"],
};

export function toolIcon(name: string): Icon {
  return Object.hasOwn(TOOLS, name) ? TOOLS[name][0] : MagnifyingGlassIcon;
}

// The label of a call: the progress form while it runs, the past form once
// done. An unknown tool shows its own name in both states.
export function toolLabel(name: string, done: boolean): string {
  if (!Object.hasOwn(TOOLS, name)) return name;
  const label = TOOLS[name][1];
  return done ? pastTenseLabel(label) : label;
}
