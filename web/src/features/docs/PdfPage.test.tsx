// A page of the PDF view left while it is still being drawn: the drawing and
// the text layer are cancelled, and no rejection is left without a handler.
import { cleanup, render } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";

import { PdfPage } from "./PdfPage";
import type { PDFDocumentProxy } from "./pdfjs";

class Cancelled extends Error {
  name = "RenderingCancelledException";
}

const layers: { cancel: () => void }[] = [];
vi.mock("./pdfjs", () => ({
  textLayerClass: async () =>
    class {
      textDivs: HTMLElement[] = [];
      textContentItemsStr: string[] = [];
      private stop: (e: Error) => void = () => {};
      constructor() {
        layers.push(this);
      }
      render() {
        return new Promise<void>((_ok, fail) => (this.stop = fail));
      }
      cancel() {
        this.stop(new Error("TextLayer task cancelled."));
      }
    },
}));

function fakeDoc(): PDFDocumentProxy {
  const page = {
    getViewport: ({ scale }: { scale: number }) => ({ width: 300 * scale, height: 400 * scale, scale }),
    streamTextContent: () => new ReadableStream(),
    render: () => {
      let fail: (e: Error) => void = () => {};
      const promise = new Promise<void>((_ok, no) => (fail = no));
      return { promise, cancel: () => fail(new Cancelled("Rendering cancelled, page 1")) };
    },
  };
  return { getPage: async () => page } as unknown as PDFDocumentProxy;
}

afterEach(cleanup);

it("leaves no unhandled rejection when a page goes away before its drawing ends", async () => {
  const unhandled: unknown[] = [];
  const onUnhandled = (reason: unknown) => unhandled.push(reason);
  process.on("unhandledRejection", onUnhandled);
  const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  try {
    const view = render(<PdfPage doc={fakeDoc()} page={1} width={300} height={400} top={0} draw flash={false} markKey="" />);
    await vi.waitFor(() => expect(layers).toHaveLength(1));
    view.unmount();
    await new Promise((r) => setTimeout(r, 20));
    expect(unhandled).toEqual([]);
    expect(warn).not.toHaveBeenCalled();
  } finally {
    process.off("unhandledRejection", onUnhandled);
  }
});
