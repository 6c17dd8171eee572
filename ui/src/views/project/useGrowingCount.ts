// How many items of a long list to draw: a first batch, and one more batch
// each time the end of what is drawn comes near the view. Items of differing
// heights keep their natural layout, and no single frame builds them all.
import { useEffect, useRef, useState, type RefObject } from "react";

export const GROW_BATCH = 50;
// Grows while the end is within this distance of the view.
const NEAR_PX = 800;

export interface GrowingOptions {
  /** Starts over at the first batch when it changes (a new filter, for example). */
  resetKey?: unknown;
  batch?: number;
  /** The scrolling element the list lies in, when it is not the window's. */
  scroller?: RefObject<HTMLElement | null>;
}

/** The number of items to draw out of `total`, and a ref for an element placed after the last drawn item. */
export function useGrowingCount(
  total: number,
  { resetKey, batch = GROW_BATCH, scroller }: GrowingOptions = {},
): { count: number; endRef: RefObject<HTMLDivElement | null> } {
  const [limit, setLimit] = useState(batch);
  const endRef = useRef<HTMLDivElement>(null);
  const [lastKey, setLastKey] = useState(resetKey);
  if (lastKey !== resetKey) {
    setLastKey(resetKey);
    setLimit(batch);
  }
  const count = Math.min(total, limit);

  useEffect(() => {
    const end = endRef.current;
    if (!end || count >= total) return undefined;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setLimit((n) => n + batch);
      },
      { root: scroller?.current ?? null, rootMargin: `${NEAR_PX}px 0px` },
    );
    observer.observe(end);
    return () => observer.disconnect();
  }, [count, total, batch, scroller]);

  return { count, endRef };
}
