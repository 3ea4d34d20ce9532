// Full-text search of one document: the pages whose text holds the query
// (Turkish case rules), the selected match, and cyclic moves between them.
import { useCallback, useRef, useState } from "react";

import { pageMatches, searchKey, type PageTextCache } from "./pageText";

export interface DocSearch {
  key: string; // the query as matched; "" while none
  busy: boolean;
  counter: string | null;
  submit: (query: string) => void;
  move: (direction: 1 | -1) => void;
  clear: () => void;
}

interface State {
  key: string;
  matches: number[];
  index: number;
  busy: boolean;
}

const idle: State = { key: "", matches: [], index: -1, busy: false };

export function useDocSearch(pages: PageTextCache | null, currentPage: () => number, goTo: (page: number) => void): DocSearch {
  const [state, setState] = useState<State>(idle);
  const live = useRef(state);
  live.current = state;
  const run = useRef(0);

  const select = useCallback(
    (next: State) => {
      setState(next);
      if (next.index >= 0) goTo(next.matches[next.index]);
    },
    [goTo],
  );

  const move = useCallback(
    (direction: 1 | -1) => {
      const s = live.current;
      if (s.busy || s.matches.length === 0) return;
      const n = s.matches.length;
      select({ ...s, index: (s.index + direction + n) % n });
    },
    [select],
  );

  const submit = useCallback(
    (query: string) => {
      const key = searchKey(query);
      if (!pages || !key) return;
      const s = live.current;
      if (key === s.key && !s.busy) return move(1);
      const mine = ++run.current;
      setState({ key, matches: [], index: -1, busy: true });
      void (async () => {
        const matches: number[] = [];
        for (let p = 1; p <= pages.count; p++) {
          try {
            if (pageMatches((await pages.get(p)).text, key)) matches.push(p);
          } catch {
            // A page whose text cannot be read has no match.
          }
          if (run.current !== mine) return;
        }
        const from = currentPage();
        const at = matches.findIndex((p) => p >= from);
        select({ key, matches, index: matches.length ? Math.max(at, 0) : -1, busy: false });
      })();
    },
    [pages, currentPage, move, select],
  );

  const clear = useCallback(() => {
    run.current++;
    setState(idle);
  }, []);

  const counter = state.key && !state.busy ? (state.matches.length ? `${state.index + 1}/${state.matches.length} sayfa` : "sonuç yok") : null;
  return { key: state.busy ? "" : state.key, busy: state.busy, counter, submit, move, clear };
}
