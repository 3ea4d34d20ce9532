// The bytes of open documents, fetched by the host (`doc_fetch`, public
// addresses only: the page cannot fetch other origins itself). One promise
// per address: a second view of the same document waits for the first
// download; a failed download is forgotten so the next view tries again.
import { invokeCommand } from "../../host/commands";

const cache = new Map<string, Promise<Uint8Array>>();

export function fetchDocumentBytes(url: string): Promise<Uint8Array> {
  const held = cache.get(url);
  if (held) return held;
  const promise = invokeCommand("doc_fetch", { url }).then((answer) => {
    if (answer instanceof Uint8Array) return answer;
    if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
    throw "belge alınamadı: beklenmeyen yanıt";
  });
  cache.set(url, promise);
  promise.catch(() => {
    if (cache.get(url) === promise) cache.delete(url);
  });
  return promise;
}

// Drops a closed tab's bytes.
export function forgetDocumentBytes(url: string): void {
  cache.delete(url);
}
