// Page-wide count of open overlays. The native terminal view lies above the
// page, so the terminal tab hides it while anything overlays the page.
import { useEffect } from "react";

export const OVERLAY_EVENT = "embedded-terminal:visibility";

let count = 0;

function announce() {
  window.dispatchEvent(new Event(OVERLAY_EVENT));
}

export function openOverlay(): () => void {
  count += 1;
  announce();
  let released = false;
  return () => {
    if (released) return;
    released = true;
    count = Math.max(0, count - 1);
    announce();
  };
}

export function isOverlayOpen(): boolean {
  return count > 0;
}

export function overlayCount(): number {
  return count;
}

export function subscribeOverlay(listener: () => void): () => void {
  window.addEventListener(OVERLAY_EVENT, listener);
  return () => window.removeEventListener(OVERLAY_EVENT, listener);
}

/** Holds one overlay while `active`. */
export function useOverlay(active: boolean) {
  useEffect(() => {
    if (!active) return undefined;
    return openOverlay();
  }, [active]);
}
