import { describe, expect, it } from "vitest";

import { checkEntryPage } from "./entry-page.ts";

const good = `<!doctype html>
<html lang="tr">
  <head>
    <meta charset="UTF-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1.0" />
    <title>velorin</title>
    <script type="module" crossorigin src="/assets/index-GLT_rSfO.js"></script>
    <link rel="stylesheet" crossorigin href="/assets/index-DiXu9NOo.css">
  </head>
  <body>
    <div id="root"></div>
  </body>
</html>`;

describe("entry page check", () => {
  it("accepts the page the build produces", () => {
    expect(checkEntryPage(good)).toEqual([]);
  });

  it.each([
    ["an inline script", good.replace("</body>", "<script>x()</script></body>"), "inline script"],
    ["an inline style", good.replace("</head>", "<style>a{}</style></head>"), "inline style element"],
    ["a style attribute", good.replace('<div id="root">', '<div id="root" style="x">'), "inline style attribute"],
    ["a preload link", good.replace("</head>", '<link rel="modulepreload" href="/assets/a.js"></head>'), "unexpected <link> elements"],
    ["a script outside /assets/", good.replace("/assets/index-GLT_rSfO.js", "https://cdn.example/x.js"), "script not under /assets/"],
    ["a missing crossorigin", good.replace('<link rel="stylesheet" crossorigin', '<link rel="stylesheet"'), "stylesheet without crossorigin"],
    ["another language", good.replace('lang="tr"', 'lang="en"'), 'lang "tr" missing'],
    ["content in the root", good.replace('<div id="root"></div>', '<div id="root">x</div>'), 'body must hold only an empty div id "root"'],
  ])("rejects %s", (_name, html, problem) => {
    expect(checkEntryPage(html)).toContain(problem);
  });
});
