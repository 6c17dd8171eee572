import { describe, expect, it } from "vitest";
import { pageDrawing, placeholderHeight } from "./pageSizing";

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
