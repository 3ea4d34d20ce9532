// What the sidebar listens to besides the account's lists (features/lists):
// the local conversation list and the hand-over map.
import { useEffect, useState } from "react";

import {
  HANDOFF_EVENT,
  listLocalConversations,
  subscribeLocalConversations,
  readHandoffMap,
  type HandoffTarget,
  type LocalConversationRecord,
} from "../localEngines/store";

export function useLocalConversations(): LocalConversationRecord[] {
  const [list, setList] = useState(listLocalConversations);
  useEffect(() => {
    setList(listLocalConversations());
    return subscribeLocalConversations(() => setList(listLocalConversations()));
  }, []);
  return list;
}

export function useHandoffMap(): Map<string, HandoffTarget> {
  const [map, setMap] = useState(() => new Map(Object.entries(readHandoffMap(true))));
  useEffect(() => {
    const reread = () => setMap(new Map(Object.entries(readHandoffMap())));
    window.addEventListener(HANDOFF_EVENT, reread);
    return () => window.removeEventListener(HANDOFF_EVENT, reread);
  }, []);
  return map;
}
