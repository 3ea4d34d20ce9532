// The case file's work actions, one at a time: each asks first, holds the
// busy slot while it runs and leaves its error in the screen's alert.
import { useCallback, useEffect, useRef, useState } from "react";

import { confirmDialog } from "../../ui/confirm";
import { bulkResearch, generatePetition, researchOne, synthesize, addDocuments, topicKey } from "./actions";
import { hasReport, text, topicRunning, topicsOf } from "./model";

type Rec = Record<string, unknown>;

export interface CaseWorkDeps {
  id: string;
  record: () => Rec;
  researchTopic: (index: number, engine?: string) => Promise<void>;
  addTopic: (title: string, collection: string) => Promise<number>;
  removeTopic: (index: number) => Promise<void>;
  onPetitionDone: () => void;
}

const BULK_TEXT =
  "Bekleyen {} konu araştırılır (aynı anda en fazla 3), ardından bulgular tek bir sentez raporunda birleştirilir. Birkaç dakika sürebilir — adımları bu sekme yönettiği için açık bırakın. Yarıda kalırsa tamamlanan araştırmalar dosyada saklı kalır.";

export function useCaseWork(deps: CaseWorkDeps) {
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [bulk, setBulk] = useState<Set<string>>(new Set());
  const [removing, setRemoving] = useState<Set<number>>(new Set());
  const [adding, setAdding] = useState<string[]>([]);
  const d = useRef(deps);
  d.current = deps;
  const busyRef = useRef<string | null>(null);
  // Cleared when the screen goes: a petition that finishes after the user
  // left the file does not take them back to it.
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const run = useCallback(async (slot: string, work: () => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = slot;
    setBusy(slot);
    setError(null);
    setNotice(null);
    try {
      await work();
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      busyRef.current = null;
      setBusy(null);
      setBulk(new Set());
    }
  }, []);

  const pendingTitles = (now: number) =>
    topicsOf(d.current.record())
      .map((t, i) => [t, i] as const)
      .filter(([t, i]) => !hasReport(t) && !topicRunning(t, i, null, new Set(), now) && !removing.has(i))
      .map(([t]) => topicKey(t.baslik));

  const doSynthesis = async () => {
    await synthesize(d.current.id);
  };

  return {
    busy,
    error,
    notice,
    bulk,
    removing,
    adding,
    dismissError: () => setError(null),
    researchTopic: async (index: number, ileri: boolean) => {
      const t = topicsOf(d.current.record())[index];
      const ok = await confirmDialog({
        title: ileri ? "Konuyu İleri seviyede araştır" : "Konuyu araştır",
        message: `"${text(t?.baslik)}" konusu için içtihat araştırması çalıştırılır. Sonuç dosyaya eklenir; sentez ve dilekçeyi ayrıca yenilemeniz gerekir.`,
        confirmLabel: "Araştır",
      });
      if (ok) await run(`konu-${index}`, () => researchOne(d.current.researchTopic, index, ileri ? "ileri" : undefined));
    },
    researchAll: async (ileri: boolean) => {
      const pending = pendingTitles(Date.now());
      const ok = await confirmDialog({
        title: ileri ? "Konuları İleri seviyede araştır ve sentezle" : "Konuları araştır ve sentezle",
        message: BULK_TEXT.replace("{}", String(pending.length)),
        confirmLabel: "Başlat",
      });
      if (!ok) return;
      await run("toplu", async () => {
        setBulk(new Set(pending));
        await bulkResearch({
          topics: () => topicsOf(d.current.record()),
          pending,
          research: d.current.researchTopic,
          engine: ileri ? "ileri" : undefined,
          synthesize: doSynthesis,
          onPartial: setNotice,
        });
      });
    },
    synthesize: async () => {
      const rec = d.current.record();
      const again = !!text(rec.synthesisReport);
      const researched = topicsOf(rec).filter(hasReport).length;
      const ok = await confirmDialog(
        again
          ? {
              title: "Sentez raporunu yeniden oluştur",
              message:
                "Mevcut sentez raporu, araştırılmış konuların güncel hâliyle yeniden yazılır ve eskisinin yerini alır." +
                (text(rec.petitionText) ? " Sentez değişince dilekçe de güncelliğini yitirir; onu da yenilemeniz gerekir." : ""),
              confirmLabel: "Oluştur",
            }
          : { title: "Sentez raporunu oluştur", message: `Araştırılmış ${researched} konunun bulguları tek bir raporda birleştirilir. Dilekçe bu raporun üzerine yazılır.`, confirmLabel: "Oluştur" },
      );
      if (ok) await run("sentez", doSynthesis);
    },
    petition: async () => {
      const again = !!text(d.current.record().petitionText);
      const ok = await confirmDialog(
        again
          ? { title: "Dilekçeyi yeniden oluştur", message: "Dilekçe, güncel sentez raporu ve araştırmalarla baştan yazılır. Mevcut taslak yenisiyle değişir — editörde yaptığınız düzenlemeler bu dosyada saklı değildir.", confirmLabel: "Oluştur" }
          : { title: "Dilekçeyi oluştur", message: "Dilekçe, sentez raporundaki velorinlar ve araştırmalarda bulunan gerçek kararlar üzerine yazılır. Taslak dosyaya kaydedilir; editörde düzenleyebilirsiniz.", confirmLabel: "Oluştur" },
      );
      if (ok)
        await run("dilekce", async () => {
          await generatePetition(d.current.id);
          if (shown.current) d.current.onPetitionDone();
        });
    },
    addDocuments: (files: File[], onDone: () => void) =>
      run("belge", async () => {
        await addDocuments(d.current.id, files);
        onDone();
      }),
    addTopic: async (title: string, source: string) => {
      setAdding((a) => [...a, title]);
      try {
        await d.current.addTopic(title, source);
      } catch (e) {
        setError((e instanceof Error && e.message) || "Konu eklenemedi.");
      } finally {
        setAdding((a) => a.filter((x) => x !== title));
      }
    },
    removeTopic: async (index: number) => {
      setRemoving((r) => new Set(r).add(index));
      try {
        await d.current.removeTopic(index);
      } catch (e) {
        setError((e instanceof Error && e.message) || "Konu silinemedi.");
      } finally {
        setRemoving((r) => {
          const next = new Set(r);
          next.delete(index);
          return next;
        });
      }
    },
  };
}

export type CaseWork = ReturnType<typeof useCaseWork>;
