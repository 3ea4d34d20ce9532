import { cleanup, render } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";

import * as linking from "./linkCitations";
import { ReportContent } from "./ReportContent";

// Rendering under a fully loaded machine (parallel browser builds) can be slow.
vi.setConfig({ testTimeout: 20_000 });

vi.mock("./linkCitations", async (load) => {
  const real = await load<typeof linking>();
  return { ...real, linkCitations: vi.fn(real.linkCitations) };
});

afterEach(cleanup);

it("does not process the text again for the same report, whatever handler the screen passes", () => {
  const sources = [{ esas_no: "2019/1" }];
  const content = "Metin 【1】 ve Yargıtay 3. HD E. 2019/1.";
  const { rerender, container } = render(<ReportContent content={content} sources={sources} onCitationClick={() => {}} />);
  rerender(<ReportContent content={content} sources={sources} onCitationClick={() => {}} />);
  rerender(<ReportContent content={content} sources={sources} onCitationClick={() => {}} isStreaming={false} />);
  expect(linking.linkCitations).toHaveBeenCalledTimes(1);
  expect(container.querySelector(".case-read-btn")).not.toBeNull();
  rerender(<ReportContent content={content + " Son."} sources={sources} onCitationClick={() => {}} />);
  expect(linking.linkCitations).toHaveBeenCalledTimes(2);
});
