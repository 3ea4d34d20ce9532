// The decision pane's state of a report screen: the opened source and its
// cited passage, the analyses per decision key (requested, running, done),
// and similar decisions, which open as a list on the decision screen.
import { useCallback, useRef, useState } from "react";

import { useAppRouter } from "../../../services/router";
import { fetchSimilarCases } from "../api";
import type { DecisionItem } from "../items";
import { useDecisionSearchStore } from "../stores";
import { runAnalysis, type Analysis } from "../decision/DecisionDetail";
import { decisionKey } from "../decision/decisionText";
import { similarTitle } from "./analysisText";

export interface PaneOptions {
  // Called with the whole map after each finished analysis (the saved
  // record's `caseAnalyses`).
  save?: (all: Record<string, Analysis>) => Promise<void>;
  // Analyses already stored for this report.
  stored?: Record<string, Analysis>;
}

export function useDecisionPane({ save, stored }: PaneOptions = {}) {
  const router = useAppRouter();
  const [selected, setSelected] = useState<{ item: DecisionItem; index: number; highlight: string } | null>(null);
  const [done, setDone] = useState<Record<string, Analysis>>({});
  const [running, setRunning] = useState<Record<string, boolean>>({});
  const [similarBusy, setSimilarBusy] = useState(false);
  const live = useRef({ done, stored, save });
  live.current = { done, stored, save };

  const reset = useCallback(() => {
    setSelected(null);
    setDone({});
    setRunning({});
  }, []);

  const toggle = useCallback((item: DecisionItem, index: number, highlight = "") => {
    setSelected((s) => (s && s.index === index && !highlight ? null : { item, index, highlight }));
  }, []);

  const analysisOf = (item: DecisionItem): Analysis | undefined => {
    const key = decisionKey(item);
    return Object.hasOwn(done, key) ? done[key] : stored && Object.hasOwn(stored, key) ? stored[key] : undefined;
  };

  const analyse = async (item: DecisionItem, text: string, collection: string) => {
    const key = decisionKey(item);
    setRunning((r) => ({ ...r, [key]: true }));
    const result = await runAnalysis(text, item, collection);
    setRunning((r) => ({ ...r, [key]: false }));
    setDone((d) => ({ ...d, [key]: result }));
    const { save: write, stored: before, done: now } = live.current;
    if (write && !("error" in result && result.error)) {
      try {
        await write({ ...before, ...now, [key]: result });
      } catch (e) {
        console.error("Karar analizi kaydedilemedi:", e);
      }
    }
  };

  const similar = async (item: DecisionItem, collection: string) => {
    setSimilarBusy(true);
    try {
      const { results } = await fetchSimilarCases(item.id_str || item.id, collection, 20);
      if (results.length === 0) return;
      useDecisionSearchStore.getState().setLookupResults(similarTitle(item), [collection], results);
      router.push("/dashboard/search/decision");
    } catch (e) {
      console.error("Similar cases error:", e);
    } finally {
      setSimilarBusy(false);
    }
  };

  return { selected, toggle, close: () => setSelected(null), reset, analysisOf, analysing: (item: DecisionItem) => !!running[decisionKey(item)], analyse, similar, similarBusy };
}
