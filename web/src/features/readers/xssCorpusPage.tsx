// A page that renders every hostile report fragment, for the browser check
// in xssCorpus.browser.test.ts. Not part of the application bundle.
import { createRoot } from "react-dom/client";

import { ReportContent } from "./ReportContent";
import { XSS_CORPUS } from "./xssCorpus";

const sources = [{ esas_no: "2019/1" }, { esas_no: "2019/2" }];

function Page() {
  return (
    <>
      {XSS_CORPUS.map(([name, markdown]) => (
        <section key={name} data-case={name}>
          <ReportContent content={markdown} sources={sources} onCitationClick={() => {}} />
          <ReportContent content={markdown} sources={sources} variant="ileri" />
        </section>
      ))}
    </>
  );
}

createRoot(document.getElementById("root")!).render(<Page />);
requestAnimationFrame(() => setTimeout(() => document.body.setAttribute("data-rendered", "1"), 50));
