// How large a PDF page's canvas is drawn for a shown width.
export const ASSUMED_ASPECT = 1.414;
export const MAX_CANVAS_SIDE = 4096;

export interface PageDrawing {
  scale: number;
  canvasWidth: number;
  canvasHeight: number;
  cssWidth: number;
  cssHeight: number;
}

/** Drawn at device resolution, lowered so that neither canvas side exceeds 4096 pixels. */
export function pageDrawing(naturalWidth: number, naturalHeight: number, shownWidth: number, pixelRatio: number): PageDrawing {
  const ratio = pixelRatio > 0 && Number.isFinite(pixelRatio) ? pixelRatio : 1;
  let scale = (shownWidth / naturalWidth) * ratio;
  const limit = MAX_CANVAS_SIDE / Math.max(naturalWidth, naturalHeight);
  if (scale > limit) scale = limit;
  return {
    scale,
    canvasWidth: Math.floor(naturalWidth * scale),
    canvasHeight: Math.floor(naturalHeight * scale),
    cssWidth: shownWidth,
    cssHeight: shownWidth * (naturalHeight / naturalWidth),
  };
}

/** A page frame's height before it is drawn. */
export function placeholderHeight(shownWidth: number, aspect: number | null): number {
  return shownWidth * (aspect ?? ASSUMED_ASPECT);
}

export const PAGE_GAP = 12;

/**
 * Where each page frame starts in the column's content, pages `PAGE_GAP`
 * apart, and one value more: where a page after the last would start.
 */
export function pageTops(count: number, shownWidth: number, aspectOf: (index: number) => number | undefined): Float64Array {
  const tops = new Float64Array(count + 1);
  for (let i = 0; i < count; i++) tops[i + 1] = tops[i] + placeholderHeight(shownWidth, aspectOf(i) ?? null) + PAGE_GAP;
  return tops;
}

/** The pages [first, end) of `tops` that reach into the content between `from` and `to`. */
export function pagesWithin(tops: Float64Array, from: number, to: number): [number, number] {
  const count = tops.length - 1;
  // The first page whose frame ends below `from`, then the first that starts at or below `to`.
  const first = firstIndex(count, (i) => tops[i + 1] - PAGE_GAP > from);
  const end = firstIndex(count, (i) => tops[i] >= to);
  return [first, Math.max(first, end)];
}

/** The smallest index below `count` for which `test` holds (it holds for every later one), or `count`. */
function firstIndex(count: number, test: (index: number) => boolean): number {
  let low = 0;
  let high = count;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (test(mid)) high = mid;
    else low = mid + 1;
  }
  return low;
}
