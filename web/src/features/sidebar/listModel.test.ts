// The sidebar list: merging, Turkish search, mixed time forms and day
// groups at a fixed clock.
import { describe, expect, it } from "vitest";

import type { LocalConversationRecord } from "../localEngines";
import { buildRows, groupByDay, isoUtc, type ConversationSummary } from "./listModel";
import { syncFailureTip, fullLineText } from "./SyncLines";
import { rowMenuPosition } from "./RowMenu";
import { initials } from "../account/initials";

const summary = (id: string, updatedAt: string, extra: Partial<ConversationSummary> = {}): ConversationSummary => ({
  id,
  title: id,
  lastMessage: "",
  messageCount: 1,
  createdAt: updatedAt,
  updatedAt,
  ...extra,
});
const localRecord = (id: string, updatedAt: number, title = id): LocalConversationRecord => ({ id, title, updatedAt: new Date(updatedAt).toISOString(), sessionId: "s", started: true, model: "claude" });
const inputs = (over: Partial<Parameters<typeof buildRows>[0]>) =>
  buildRows({ summaries: [], locals: [], handoff: new Map(), pendingDeletes: new Set(), deleting: new Set(), query: "", ...over });

describe("time forms", () => {
  it.each([
    ["2026-03-04T12:00:00+03:00", "2026-03-04T09:00:00.000Z"],
    ["2026-03-04T09:00:00Z", "2026-03-04T09:00:00.000Z"],
    [Date.UTC(2026, 2, 4, 9), "2026-03-04T09:00:00.000Z"],
    [{ seconds: Date.UTC(2026, 2, 4, 9) / 1000 }, "2026-03-04T09:00:00.000Z"],
    [{ toMillis: () => Date.UTC(2026, 2, 4, 9) }, "2026-03-04T09:00:00.000Z"],
    ["", ""],
    ["dün", ""],
    [null, ""],
    [Infinity, ""],
  ])("%j -> %j", (value, iso) => expect(isoUtc(value)).toBe(iso));
});

describe("building the list", () => {
  it("orders mixed ISO forms by the moment, not the spelling", () => {
    // 10:30+03:00 is 07:30Z, earlier than 08:00Z though it spells later.
    const rows = inputs({ summaries: [summary("a", "2026-03-04T10:30:00+03:00"), summary("b", "2026-03-04T08:00:00Z")] });
    expect(rows.map((r) => r.id)).toEqual(["b", "a"]);
  });

  it("merges a synced local conversation once with the later time, drops hand-offs, pending and running deletes", () => {
    const rows = inputs({
      summaries: [
        summary("local-synced", "2026-03-04T08:00:00Z", { source: "desktop-byo", title: "" }),
        summary("local-not-byo", "2026-03-04T08:00:00Z"),
        summary("handed", "2026-03-04T07:00:00Z"),
        summary("pending", "2026-03-04T07:00:00Z"),
        summary("deleting", "2026-03-04T07:00:00Z"),
        summary("kept", "2026-03-04T06:00:00Z"),
      ],
      locals: [localRecord("local-synced", Date.UTC(2026, 2, 4, 9), "Yerel başlık"), localRecord("local-new", Date.UTC(2026, 2, 3, 9))],
      handoff: new Map([["handed", "local-new"]]),
      pendingDeletes: new Set(["pending"]),
      deleting: new Set(["deleting"]),
    });
    expect(rows.map((r) => [r.id, r.title, r.updatedAt, r.local])).toEqual([
      ["local-synced", "Yerel başlık", "2026-03-04T09:00:00.000Z", true],
      ["kept", "kept", "2026-03-04T06:00:00.000Z", false],
      ["local-new", "local-new", "2026-03-03T09:00:00.000Z", true],
    ]);
  });

  it.each([
    ["ı", ["KIRA"]],
    ["i", ["kira İHTİLAF", "son"]],
    ["İ", ["kira İHTİLAF", "son"]],
    ["I", ["KIRA"]],
    ["  ihtilaf ", ["kira İHTİLAF"]],
    ["tahliye", ["son"]],
    ["yok", []],
  ])("query %j finds %j under Turkish lower-casing", (query, ids) => {
    const rows = inputs({
      query,
      summaries: [summary("KIRA", "2026-03-04T08:00:00Z"), summary("kira İHTİLAF", "2026-03-04T07:00:00Z"), summary("son", "2026-03-04T06:00:00Z", { lastMessage: "TAHLİYE" })],
    });
    expect(rows.map((r) => r.id)).toEqual(ids);
  });
});

describe("day groups", () => {
  // 10:00 local time on 10 March.
  const now = new Date(2026, 2, 10, 10, 0, 0);
  const at = (d: number, h: number) => new Date(2026, 2, d, h).toISOString();
  it("groups by local midnights in the order of first appearance", () => {
    const rows = inputs({
      summaries: [
        summary("bugün", at(10, 0)),
        summary("dün-gece", at(9, 23)),
        summary("dün", at(9, 0)),
        summary("üç-gün", at(7, 12)),
        summary("yedi-gün", at(3, 0)),
        summary("eski", at(2, 23)),
        summary("tarihsiz", ""),
      ],
    });
    expect(groupByDay(rows, now).map((g) => [g.label, g.rows.map((r) => r.id)])).toEqual([
      ["Bugün", ["bugün"]],
      ["Dün", ["dün-gece", "dün"]],
      ["Son 7 gün", ["üç-gün", "yedi-gün"]],
      ["Daha eski", ["eski", "tarihsiz"]],
    ]);
  });
});

describe("small texts and places", () => {
  it.each([
    [[], "otomatik yeniden denenecek. Şimdi denemek için tıkla."],
    [["a", "b"], "bu Mac'te duruyorlar. a · b. Yeniden denemek için tıkla."],
    [["1", "2", "3", "4", "5", "6"], "bu Mac'te duruyorlar. 1 · 2 · 3 · 4 · 5 …. Yeniden denemek için tıkla."],
  ])("sync failure tip with %j", (errors, end) => expect(syncFailureTip(errors).endsWith(end)).toBe(true));

  it.each([
    [["local-1"], true, "Bu sohbet çok uzun; yeni bir sohbette devam edin"],
    [["local-1"], false, "Bir sohbet çok uzun · yeni sohbette devam edin"],
    [["local-1", "local-2"], false, "2 sohbet çok uzun · yeni sohbette devam edin"],
  ])("full line %j open here %s", (full, here, text) => expect(fullLineText(full, here)).toBe(text));

  it.each([
    [100, 100, { left: 100, top: 100 }],
    [1270, 790, { left: 1080, top: 710 }],
  ])("row menu at %i,%i stays inside 1280x800", (x, y, pos) => expect(rowMenuPosition(x, y, 1280, 800)).toEqual(pos));

  it.each([
    ["ilker ışık", "İI"],
    ["deniz@example.com", "D"],
    ["Şule  Çelik Öz", "ŞÇ"],
    ["", "·"],
  ])("initials of %j are %s", (name, out) => expect(initials(name)).toBe(out));
});
