import { beforeEach, describe, expect, it } from "vitest";
import { initI18n, applyLanguage } from "../i18n";
import { categoryKeyFor, parseNoteCategories } from "./constants";
import { daysSince, formatDateTime, formatRelative, parseTimestamp } from "./format";
import { markdownToPlainText } from "./plainText";
import { expandHome } from "../platform/linuxTerms";

const NOW = Date.parse("2025-06-15T12:00:00Z");
const daysAgo = (d: number) => new Date(NOW - d * 86_400_000).toISOString();

beforeEach(() => initI18n("en"));

describe("timestamps", () => {
  it("reads the store's form as UTC and RFC 3339 with its own offset", () => {
    expect(parseTimestamp("2024-05-01 09:30:00")?.toISOString()).toBe("2024-05-01T09:30:00.000Z");
    expect(parseTimestamp("2024-05-01T09:30:00+09:00")?.toISOString()).toBe("2024-05-01T00:30:00.000Z");
    expect(parseTimestamp("not a date")).toBeNull();
    expect(parseTimestamp("")).toBeNull();
    expect(parseTimestamp(null)).toBeNull();
  });

  it.each([
    [null, "Never"],
    ["garbage", "Never"],
    [daysAgo(0), "Today"],
    [daysAgo(1), "Yesterday"],
    [daysAgo(29), "29d ago"],
    [daysAgo(30), "1mo ago"],
    [daysAgo(364), "12mo ago"],
    [daysAgo(365), "1y ago"],
  ])("relative age of %j is %s", (text, expected) => {
    expect(formatRelative(text, NOW)).toBe(expected);
  });

  it("counts whole days", () => {
    expect(daysSince(new Date(NOW - 86_400_000 * 2 + 1).toISOString(), NOW)).toBe(1);
  });

  it("formats absolute times in the interface language", () => {
    expect(formatDateTime("nope")).toBe("-");
    expect(formatDateTime("2024-05-01 09:30:00")).toMatch(/May|2024/);
    applyLanguage("ja");
    expect(formatDateTime("2024-05-01 09:30:00")).toMatch(/2024年5月/);
    expect(formatRelative(daysAgo(3), NOW)).toBe("3日前");
  });
});

describe("note categories", () => {
  const defaults = [
    { key: "idea", label: "Idea" },
    { key: "bug", label: "Bug" },
  ];

  it.each([["[]"], ["{}"], ["not json"], ['[{"key":"","label":"x"}]'], [""]])("falls back to the defaults for %j", (text) => {
    expect(parseNoteCategories(text)).toEqual(defaults);
  });

  it("keeps only entries with a text key and label", () => {
    expect(parseNoteCategories('[{"key":"a","label":"A"},{"key":5,"label":"B"}]')).toEqual([{ key: "a", label: "A" }]);
  });

  it.each([
    ["Design Ideas!", [], "design_ideas"],
    ["design ideas", [{ key: "design_ideas", label: "Design Ideas" }], "design_ideas_2"],
    ["  Ideas  ", [{ key: "ideas", label: "Ideas" }], "ideas_2"],
    ["---", [], "category_1"],
    ["日本語", defaults, "category_3"],
    [
      "x",
      [
        { key: "x", label: "" },
        { key: "x_2", label: "" },
      ],
      "x_3",
    ],
  ])("key for %j is %s", (label, existing, expected) => {
    expect(categoryKeyFor(label, existing)).toBe(expected);
  });
});

describe("descriptions as plain text", () => {
  it.each([
    ["A **storefront**.", "A storefront."],
    ["Uses __Vite__ and *React* with ~~no~~ `pnpm`", "Uses Vite and React with no pnpm"],
    ["See [the docs](https://x.y/a?token=1) and ![logo](logo.png) here", "See the docs and logo here"],
    ["[CircleCI][circleci-image] badge", "CircleCI badge"],
    ['<img src="x.svg"> A <b>tool</b>', "A tool"],
    ["# Shop\n> quoted line", "Shop quoted line"],
    ["keep snake_case_names and 2 * 3 * 4", "keep snake_case_names and 2 * 3 * 4"],
    ["escaped \\*stars\\*", "escaped *stars*"],
  ])("%j reads %j", (text, plain) => {
    expect(markdownToPlainText(text)).toBe(plain);
  });
});

describe("paths below the home folder", () => {
  it.each([
    ["~/projects", "/home/ana", "/home/ana/projects"],
    ["~/projects", "/home/ana/", "/home/ana/projects"],
    ["~", "/home/ana", "/home/ana"],
    ["~/projects", undefined, "~/projects"],
    ["/srv/~/x", "/home/ana", "/srv/~/x"],
    ["~ana/x", "/home/ana", "~ana/x"],
  ])("%j with home %j is %j", (path, home, expected) => {
    expect(expandHome(path, home)).toBe(expected);
  });
});
