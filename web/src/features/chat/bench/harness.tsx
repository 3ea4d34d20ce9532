// Bench page: the chat view alone, with backend requests sent to the fake
// service named in the query ("?api=http://127.0.0.1:port") the way the
// application's fetch wrapper sends them to the host. Never part of the
// product build.
import { createRoot } from "react-dom/client";

import "../../../styles/index.css";
import { apiBaseUrl } from "../../../config/settings";
import { useChatStore } from "../chatStore";
import { ChatView } from "../ChatView";

const target = new URLSearchParams(location.search).get("api") ?? "";
const pageFetch = window.fetch.bind(window);
window.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
  const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
  return pageFetch(url.startsWith(`${apiBaseUrl}/`) ? target + url.slice(apiBaseUrl.length) : input, init);
};

// Arrival time in the DOM of each numbered word "w<i>" of the streamed answer.
const arrivals: number[] = [];
new MutationObserver(() => {
  const text = document.querySelector('[data-message-id="streaming"]')?.textContent ?? "";
  const last = /w(\d+)\s*$/.exec(text);
  if (!last) return;
  const now = performance.timeOrigin + performance.now();
  for (let i = arrivals.length; i <= Number(last[1]); i++) arrivals[i] = now;
}).observe(document.body, { subtree: true, childList: true, characterData: true });
// Arrival time of each token record in the store, before any rendering.
const received: number[] = [];
const handle = useChatStore.getState().handleSSEEvent;
useChatStore.setState({
  handleSSEEvent: (event) => {
    if (event.type === "token") received.push(performance.timeOrigin + performance.now());
    handle(event);
  },
});
Object.assign(window, { benchArrivals: arrivals, benchReceived: received });

createRoot(document.getElementById("root")!).render(
  <div style={{ height: "100vh" }}>
    <ChatView zelt />
  </div>,
);
