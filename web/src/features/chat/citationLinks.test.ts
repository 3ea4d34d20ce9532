import { describe, expect, it } from "vitest";

import { linkDecisionNumbers, linkDoctrineCitations, parseCaseHref, parseDciteHref } from "./citationLinks";
import type { ToolCallRecord } from "./types";

const call = (preview: ToolCallRecord["preview"], name = "search_cases"): ToolCallRecord => ({
  name,
  args: {},
  result_summary: "",
  preview,
});

const decisions = [
  call({ type: "case_detail", point_id: 11, collection: "hukuk", esas_no: "2019/1234", karar_no: "2020/567" }),
  call({
    type: "cases",
    cases: [
      { point_id: 22, collection: "ceza", esas_no: "2018 / 99", karar_no: "2018/100" },
      { point_id: 33, collection: "hukuk", esas_no: "2019/1234" },
      { esas_no: "2017/1" },
    ],
  }),
];

describe("linkDecisionNumbers", () => {
  it.each([
    {
      name: "E. and K. of one decision written together carry one arrow, after the second",
      text: "2019/1234 E. ve 2020/567 K. sayılı karar",
      out: "[2019/1234](#case:hukuk:11) E. ve [2020/567](#case:hukuk:11:ok) K. sayılı karar",
    },
    {
      name: "numbers of the same decision far apart each carry the arrow",
      text: `2019/1234 ${"x".repeat(40)} 2020/567`,
      out: `[2019/1234](#case:hukuk:11:ok) ${"x".repeat(40)} [2020/567](#case:hukuk:11:ok)`,
    },
    {
      name: "white space around the slash is allowed and kept; the first decision seen for a number wins",
      text: "2018/99 ve 2019 / 1234",
      out: "[2018/99](#case:ceza:22:ok) ve [2019 / 1234](#case:hukuk:11:ok)",
    },
    {
      name: "unknown numbers, link targets, URL queries and longer numbers stay",
      text: "[a](https://x.tr/2019/1234) ?q=2019/1234 &2019/1234 12019/1234 2019/12345 2019/1234/5 2021/1",
      out: "[a](https://x.tr/2019/1234) ?q=2019/1234 &2019/1234 12019/1234 2019/12345 2019/1234/5 2021/1",
    },
  ])("$name", ({ text, out }) => expect(linkDecisionNumbers(text, decisions)).toBe(out));

  it("returns the text unchanged when no preview names a number", () => {
    expect(linkDecisionNumbers("2019/1234", [call({ type: "report" })])).toBe("2019/1234");
    expect(linkDecisionNumbers("2019/1234", undefined)).toBe("2019/1234");
  });
});

const doctrine = [
  call(
    {
      type: "doktrin",
      items: [
        { kunye: "Ali Kaya, Kira Hukuku, Ankara", sayfa: 45, url: "https://dergi.example/kaya" },
        { kunye: "Veli Öz, Eser, Yer", sayfa: 3, url: "https://dergi.example/oz" },
        { kunye: "Ayşe Işık, Eser", sayfa: 7 },
      ],
    },
    "doktrin_ara",
  ),
];

describe("linkDoctrineCitations", () => {
  it("links a group where only the second citation names a read page, after aktaran", () => {
    const out = linkDoctrineCitations("Görüş budur (Yılmaz, s. 12; aktaran KAYA, s. 45).", doctrine);
    const match = /^Görüş budur \[\(Yılmaz, s\. 12; aktaran KAYA, s\. 45\)\]\(#dcite:([^)]*)\)\.$/.exec(out);
    expect(match).not.toBeNull();
    expect(parseDciteHref(`#dcite:${match![1]}`)).toEqual([
      { t: "Yılmaz, s. 12", u: null },
      { t: "aktaran KAYA, s. 45", u: "https://dergi.example/kaya" },
    ]);
  });

  it.each([
    ["a group without a page", "(Kaya)"],
    ["a page that was not read", "(Kaya, s. 46)"],
    ["an author whose key is too short", "(Öz, s. 3)"],
    ["the author only before aktaran", "(Kaya aktaran Demir, s. 45)"],
  ])("leaves %s alone", (_name, text) => expect(linkDoctrineCitations(text, doctrine)).toBe(text));

  it("removes square brackets from the link text and keeps parentheses out of the target", () => {
    const out = linkDoctrineCitations("(bkz. [Kaya], s. 45)", [
      call({ type: "doktrin", items: [{ kunye: "Ali Kaya, K", sayfa: "45", url: "https://x.example/a_(b)" }] }),
    ]);
    expect(out.startsWith("[(bkz. Kaya, s. 45)](#dcite:")).toBe(true);
    expect(out.slice(out.indexOf("#dcite:")).slice(0, -1)).not.toMatch(/[()]/);
    expect(parseDciteHref(out.slice(out.indexOf("#dcite:"), -1))[0].u).toBe("https://x.example/a_(b)");
  });
});

describe("parseDciteHref", () => {
  it.each([
    ["not json", []],
    [JSON.stringify({ t: "x" }), []],
    [JSON.stringify([{ t: "a", u: "javascript:alert(1)" }, "x", null, { t: "b", u: "http://y.example" }]), [
      { t: "a", u: null },
      { t: "b", u: "http://y.example" },
    ]],
  ])("%s", (payload, entries) => expect(parseDciteHref(`#dcite:${encodeURIComponent(payload)}`)).toEqual(entries));
});

describe("parseCaseHref", () => {
  it.each([
    ["#case:hukuk:12", { collection: "hukuk", pointId: 12, ok: false }],
    ["#case:ceza:7:ok", { collection: "ceza", pointId: 7, ok: true }],
    ["#case:hukuk:abc", null],
    ["#case:hukuk:1:x", null],
    ["https://x/#case:hukuk:1", null],
  ])("%s", (href, parsed) => expect(parseCaseHref(href)).toEqual(parsed));
});
