// Keeps the native terminal view over the page's box: at most one placement
// per animation frame, shown while the box is on screen and nothing overlays
// the page, hidden otherwise and when the attachment ends. The box is measured
// in the frame after anything that can move it: a change of the page's
// content (a banner above it), a size change, a scroll, a font or image
// arriving, and every frame while a transition or animation runs. A page
// where nothing changes asks for no frames at all.
import { api } from "../../../bridge/commands";
import type { TerminalRect } from "../../../bridge/types";
import { isOverlayOpen, subscribeOverlay } from "../../../components/overlay";
import { errorText } from "../tabs/tabText";
import { setLastFrame } from "./lastFrames";
import { answerAfter } from "./pageFrames";

export interface BoxRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}
export interface Viewport {
  width: number;
  height: number;
}

export type Placement = { kind: "show"; rect: TerminalRect } | { kind: "hide" };

/** Any part of the box inside the viewport. */
export function isOnScreen(r: BoxRect, viewport: Viewport): boolean {
  return r.bottom > 0 && r.right > 0 && r.top < viewport.height && r.left < viewport.width;
}

/** What one placement asks of the native side for a box at `r`. */
export function placementFor(r: BoxRect, viewport: Viewport, overlayOpen: boolean): Placement {
  if (!isOnScreen(r, viewport) || overlayOpen) return { kind: "hide" };
  // The native view needs some area even when layout squeezes the box away.
  return { kind: "show", rect: { x: r.left, y: r.top, width: Math.max(1, r.width), height: Math.max(1, r.height) } };
}

export interface TerminalBoxOptions {
  box: () => HTMLElement | null;
  projectId: number;
  workingDirectory: string;
  /** The outcome of a show: null on success, else the error's text. */
  onShowResult: (error: string | null) => void;
}

// Transitions and animations move the box with no other event: it is followed
// frame by frame while any runs.
function animating(): boolean {
  return typeof document.getAnimations === "function" && document.getAnimations().some((a) => a.playState === "running");
}

function ignore(promise: Promise<unknown>) {
  promise.catch(() => undefined);
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

/** Puts the terminal's last frame in the box and waits until the page has painted it. */
async function paintLastFrame(projectId: number) {
  const image = await api.embeddedTerminalFrame(projectId).catch(() => "");
  if (!image) return;
  const picture = new Image();
  picture.src = image;
  try {
    await picture.decode();
  } catch {
    // Drawn once it loads.
  }
  setLastFrame(projectId, image);
  // The box draws it in the next frame; the one after follows its paint.
  await nextFrame();
  await nextFrame();
}

/** Starts placing the view for one project; the returned function detaches and hides it. */
export function attachTerminalBox({ box, projectId, workingDirectory, onShowResult }: TerminalBoxOptions): () => void {
  let frame: number | null = null;
  let attached = true;
  // Answers may come back out of order; only the latest show's outcome counts.
  let latestShow = 0;
  // Events ask for a placement even where the box did not move (an overlay closed).
  let requested = true;
  let placedAt = "";
  let shown = false;

  const place = (r: BoxRect) => {
    const viewport = { width: window.innerWidth, height: window.innerHeight };
    const next = placementFor(r, viewport, isOverlayOpen());
    if (next.kind === "hide") {
      // Covered on screen: the box shows the terminal's last frame before the view goes, never a black box.
      // The hide is asked at once all the same: from then on the view lets clicks through to what covers
      // it, and it leaves the screen only once the page has answered for a frame drawn after the paint.
      if (shown && isOnScreen(r, viewport)) answerAfter(paintLastFrame(projectId));
      shown = false;
      ignore(api.hideEmbeddedTerminal(projectId));
      return;
    }
    shown = true;
    const show = ++latestShow;
    const settle = (error: string | null) => {
      if (attached && show === latestShow) onShowResult(error);
    };
    api.showEmbeddedTerminal(projectId, workingDirectory, next.rect).then(
      () => settle(null),
      (e: unknown) => settle(errorText(e)),
    );
  };

  const measure = () => {
    frame = null;
    const element = box();
    if (!element) return;
    const r = element.getBoundingClientRect();
    const at = `${r.left},${r.top},${r.width},${r.height},${window.innerWidth},${window.innerHeight}`;
    const changed = at !== placedAt;
    if (requested || changed) {
      requested = false;
      placedAt = at;
      place(r);
    }
    // A box that moved may go on moving (layout settling): one more look.
    if (changed || animating()) schedule();
  };
  const schedule = () => {
    if (frame === null && attached) frame = requestAnimationFrame(measure);
  };

  const request = () => {
    requested = true;
    schedule();
  };

  const element = box();
  const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(schedule);
  if (element && observer) observer.observe(element);
  if (observer) observer.observe(document.documentElement);
  const mutations = typeof MutationObserver === "undefined" ? null : new MutationObserver(schedule);
  mutations?.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  const windowEvents: Array<[string, () => void]> = [
    ["resize", request],
    // A closed window hides every view natively; shown again, the page places its own.
    ["visibilitychange", request],
    // Capture phase for the rest: an inner area's scroll and an image's load do not bubble.
    ["scroll", request],
    ["load", schedule],
    ["transitionrun", schedule],
    ["animationstart", schedule],
  ];
  for (const [name, listener] of windowEvents) window.addEventListener(name, listener, true);
  document.fonts?.addEventListener("loadingdone", schedule);
  // An opening overlay is placed for at once, before the page paints it: a
  // click on it then finds the view already letting the page have the pointer.
  const unsubscribe = subscribeOverlay(() => {
    if (!isOverlayOpen()) return request();
    requested = true;
    measure();
  });
  schedule();

  return () => {
    attached = false;
    observer?.disconnect();
    mutations?.disconnect();
    for (const [name, listener] of windowEvents) window.removeEventListener(name, listener, true);
    document.fonts?.removeEventListener("loadingdone", schedule);
    unsubscribe();
    if (frame !== null) cancelAnimationFrame(frame);
    frame = null;
    ignore(api.hideEmbeddedTerminal(projectId));
  };
}
