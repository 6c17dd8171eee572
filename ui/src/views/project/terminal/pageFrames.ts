// The native side shows a terminal view over the page only once the page
// has drawn what lies under it: it asks, with the device pixel ratio and
// the size the web view now has, and the page answers once it has laid
// itself out at those and drawn two frames more. The frames are the page's
// own: the web view may show them later still, so the native side then also
// waits until the web view paints a picture.
import { listen } from "../../../bridge/bridge";
import { api } from "../../../bridge/commands";

export interface PageFrameWanted {
  id: number;
  scale: number;
  /** CSS pixels. */
  width: number;
  height: number;
}

// Far more frames than a page takes to hear of a new scale and size.
const MAX_LAYOUT_FRAMES = 600;

const frame = () => new Promise<void>((drawn) => requestAnimationFrame(() => drawn()));

// What the page is still putting under a view before that view may go.
const pendingPaints = new Set<Promise<unknown>>();

/** Holds every answer to the native side's waits until `paint` has settled. */
export function answerAfter(paint: Promise<unknown>) {
  const held = paint.finally(() => pendingPaints.delete(held));
  pendingPaints.add(held);
}

/** Resolves once the paints held for are over, the page is laid out as `wanted` says (or has given up on it) and two more frames were begun. */
export async function framesDrawn(wanted: PageFrameWanted): Promise<void> {
  // A view asked to go waits for the frame the page puts in its place.
  await Promise.allSettled([...pendingPaints]);
  const laidOut = () =>
    window.devicePixelRatio === wanted.scale && Math.abs(window.innerWidth - wanted.width) <= 1 && Math.abs(window.innerHeight - wanted.height) <= 1;
  for (let i = 0; i < MAX_LAYOUT_FRAMES && !laidOut(); ++i) await frame();
  await frame();
  await frame();
}

/** Answers the native side's waits for the page's frames, for the life of the page; resolves to the end of it. */
export function answerPageFrameWaits(): Promise<() => void> {
  return listen<PageFrameWanted>("page-frame-wanted", ({ payload }) => {
    void framesDrawn(payload)
      .then(() => api.pageFrameDrawn(payload.id))
      .catch(() => undefined);
  });
}
