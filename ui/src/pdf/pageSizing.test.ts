import { describe, expect, it } from "vitest";
import { pageDrawing, pagesWithin, pageTops, placeholderHeight } from "./pageSizing";

describe("PDF page sizing", () => {
  it("draws a 600x800 page shown 500 px wide at ratio 2 on a 1000x1333 canvas", () => {
    const d = pageDrawing(600, 800, 500, 2);
    expect(d.scale).toBeCloseTo(1.667, 3);
    expect([d.canvasWidth, d.canvasHeight]).toEqual([1000, 1333]);
    expect(d.cssHeight).toBeCloseTo(666.67, 2);
  });

  it("caps the longer canvas side at 4096 pixels", () => {
    const d = pageDrawing(100, 400, 1000, 2);
    expect(d.scale).toBeCloseTo(10.24, 5);
    expect([d.canvasWidth, d.canvasHeight]).toEqual([1024, 4096]);
  });

  it("takes an unknown pixel ratio as 1 and an unknown aspect as 1.414", () => {
    expect(pageDrawing(600, 800, 300, Number.NaN).canvasWidth).toBe(300);
    expect(Math.round(placeholderHeight(500, null))).toBe(707);
    expect(placeholderHeight(500, 2)).toBe(1000);
  });
});

describe("PDF pages near the view", () => {
  // Pages 100 px wide: 141.4 px high until their own aspect is known, 12 px apart.
  const tops = pageTops(10_000, 100, (i) => (i === 1 ? 2 : undefined));

  it("places each page below the one before it", () => {
    expect([tops[0], tops[1], tops[2]]).toEqual([0, 153.4, 365.4]);
    expect(tops[10_000]).toBeCloseTo(365.4 + 9_998 * 153.4, 6);
  });

  it.each([
    ["the top", 0, 100, [0, 1]],
    ["a gap between two pages", 142, 150, [1, 1]],
    ["the edge of a page", 153.4, 153.5, [1, 2]],
    ["the middle", 365.4 + 4_000 * 153.4, 365.4 + 4_003 * 153.4, [4_002, 4_005]],
    ["beyond the end", 1e9, 2e9, [10_000, 10_000]],
    ["above the start", -1_000, -10, [0, 0]],
  ])("takes only the pages reaching into %s", (_where, from, to, range) => {
    expect(pagesWithin(tops, from, to)).toEqual(range);
  });
});
