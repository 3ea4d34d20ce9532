// The shape the entry page must have: language "tr", UTF-8, the viewport,
// title "velorin", exactly one module script and one stylesheet, both under
// "/assets/" with crossorigin, one empty element with id "root" in the body,
// and no inline script or style. Returns the problems found (none: valid).

export function checkEntryPage(html: string): string[] {
  const problems: string[] = [];
  const need = (ok: boolean, what: string) => {
    if (!ok) problems.push(what);
  };

  need(/<html[^>]*\slang="tr"/i.test(html), 'lang "tr" missing');
  need(/<meta\s+charset="utf-8"/i.test(html), "UTF-8 charset missing");
  need(/<meta\s+name="viewport"\s+content="width=device-width, initial-scale=1\.0"/i.test(html), "viewport missing");
  need(/<title>velorin<\/title>/.test(html), 'title "velorin" missing');

  const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)];
  need(scripts.length === 1, `expected one script, found ${scripts.length}`);
  for (const [, attrs, body] of scripts) {
    need(body.trim() === "", "inline script");
    need(/\btype="module"/.test(attrs), "script is not a module");
    need(/\bcrossorigin\b/.test(attrs), "script without crossorigin");
    need(/\bsrc="\/assets\/[^"]+\.js"/.test(attrs), "script not under /assets/");
  }

  const links = [...html.matchAll(/<link\b([^>]*)>/gi)].map((m) => m[1]);
  const sheets = links.filter((a) => /\brel="stylesheet"/.test(a));
  need(sheets.length === 1, `expected one stylesheet, found ${sheets.length}`);
  need(links.length === sheets.length, "unexpected <link> elements");
  for (const attrs of sheets) {
    need(/\bcrossorigin\b/.test(attrs), "stylesheet without crossorigin");
    need(/\bhref="\/assets\/[^"]+\.css"/.test(attrs), "stylesheet not under /assets/");
  }

  need(!/<style\b/i.test(html), "inline style element");
  need(!/\sstyle=/i.test(html), "inline style attribute");
  need(!/\son[a-z]+=/i.test(html), "inline event handler");

  const body = /<body[^>]*>([\s\S]*)<\/body>/i.exec(html)?.[1] ?? "";
  need(body.trim() === '<div id="root"></div>', 'body must hold only an empty div id "root"');
  return problems;
}
