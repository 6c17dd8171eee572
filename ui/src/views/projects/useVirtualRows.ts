import { useEffect, useState, type RefObject } from "react";

export interface RowWindow {
  start: number;
  end: number;
  padTop: number;
  padBottom: number;
}

/** The rows of a scrolled list of equal-height rows that lie in or near the view. */
export function rowWindow(rows: number, rowHeight: number, scrollTop: number, viewHeight: number, overscan: number): RowWindow {
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - overscan);
  const last = Math.min(rows, Math.ceil((scrollTop + viewHeight) / rowHeight) + overscan);
  const start = Math.min(first, last);
  return { start, end: last, padTop: start * rowHeight, padBottom: (rows - last) * rowHeight };
}

/**
 * Only the rows near the view of `scroller` are drawn, so a catalogue of any
 * size costs a few dozen elements per frame.
 */
export function useVirtualRows(scroller: RefObject<HTMLElement | null>, rows: number, rowHeight: number, overscan = 2): RowWindow {
  const [view, setView] = useState({ top: 0, height: 800 });
  useEffect(() => {
    const el = scroller.current;
    if (!el) return undefined;
    const update = () =>
      setView((old) => (old.top === el.scrollTop && old.height === el.clientHeight ? old : { top: el.scrollTop, height: el.clientHeight }));
    update();
    el.addEventListener("scroll", update, { passive: true });
    const observer = new ResizeObserver(update);
    observer.observe(el);
    return () => {
      el.removeEventListener("scroll", update);
      observer.disconnect();
    };
  }, [scroller]);
  return rowWindow(rows, rowHeight, view.top, view.height, overscan);
}

/** Whether the window is at least `px` wide, following changes. */
export function useMinWidth(px: number): boolean {
  return useMediaQuery(`(min-width: ${px}px)`);
}

/** Whether the media query holds, following changes; false where none can be asked. */
export function useMediaQuery(query: string): boolean {
  const [matches, setMatches] = useState(() => typeof window.matchMedia === "function" && window.matchMedia(query).matches);
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return undefined;
    const list = window.matchMedia(query);
    const onChange = () => setMatches(list.matches);
    onChange();
    list.addEventListener("change", onChange);
    return () => list.removeEventListener("change", onChange);
  }, [query]);
  return matches;
}
