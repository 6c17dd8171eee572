// Keeps the native terminal view over the page's box: one placement per
// animation frame, shown while the box is on screen and nothing overlays the
// page, hidden otherwise and when the attachment ends. The box is measured
// every frame, so whatever moves it (content above it changing height, a
// banner, a transition) moves the view with it.
import { api } from "../../../bridge/commands";
import type { TerminalRect } from "../../../bridge/types";
import { isOverlayOpen, subscribeOverlay } from "../../../components/overlay";
import { errorText } from "../tabs/tabText";

export interface BoxRect { left: number; top: number; right: number; bottom: number; width: number; height: number }
export interface Viewport { width: number; height: number }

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

function ignore(promise: Promise<unknown>) {
  promise.catch(() => undefined);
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

  const place = (r: BoxRect) => {
    const next = placementFor(r, { width: window.innerWidth, height: window.innerHeight }, isOverlayOpen());
    if (next.kind === "hide") {
      ignore(api.hideEmbeddedTerminal(projectId));
      return;
    }
    const show = ++latestShow;
    const settle = (error: string | null) => {
      if (attached && show === latestShow) onShowResult(error);
    };
    api.showEmbeddedTerminal(projectId, workingDirectory, next.rect).then(() => settle(null), (e: unknown) => settle(errorText(e)));
  };

  const everyFrame = () => {
    frame = requestAnimationFrame(everyFrame);
    const element = box();
    if (!element) return;
    const r = element.getBoundingClientRect();
    const at = `${r.left},${r.top},${r.width},${r.height},${window.innerWidth},${window.innerHeight}`;
    if (!requested && at === placedAt) return;
    requested = false;
    placedAt = at;
    place(r);
  };

  const request = () => {
    requested = true;
  };

  const element = box();
  const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(request);
  if (element && observer) observer.observe(element);
  window.addEventListener("resize", request);
  // Capture phase: the scrolling of any inner area moves the box too.
  window.addEventListener("scroll", request, true);
  const unsubscribe = subscribeOverlay(request);
  frame = requestAnimationFrame(everyFrame);

  return () => {
    attached = false;
    observer?.disconnect();
    window.removeEventListener("resize", request);
    window.removeEventListener("scroll", request, true);
    unsubscribe();
    if (frame !== null) cancelAnimationFrame(frame);
    frame = null;
    ignore(api.hideEmbeddedTerminal(projectId));
  };
}
