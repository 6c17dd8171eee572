import { describe, expect, it } from "vitest";
import { fittingBadges } from "./BadgeLine";

describe("fittingBadges", () => {
  it.each([
    ["all fit, no count needed", [30, 30, 30], 20, 98, 3],
    ["the last gives way to the count", [30, 30, 30], 20, 97, 2],
    ["two give way", [30, 30, 30], 20, 60, 1],
    ["one badge too wide for the line stays, cut", [200], 20, 100, 1],
    ["the first stays even when the count does not fit beside it", [90, 30], 20, 100, 1],
    ["nothing to show", [], 20, 100, 0],
    ["no room measured yet (a page without layout) shows them all", [0, 0, 0], 0, 0, 3],
  ])("%s", (_name, widths, more, room, expected) => {
    expect(fittingBadges(widths, more, room, 4)).toBe(expected);
  });
});
