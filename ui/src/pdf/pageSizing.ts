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
