// One line of badges that never wraps out of sight: the badges that do not fit
// are counted in a "+N" badge at the end, whose tooltip names them. Badges keep
// their order; only the ones at the end give way.
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { Badge, cx } from "../../components/primitives";

export interface LineBadge {
  key: string;
  /** What the "+N" badge's tooltip names this badge by. */
  label: string;
  node: ReactNode;
}

/** How many of the badges, `widths` wide, fit in `room` pixels with `gap`
 * between them and, when some are left out, a `more`-wide count at the end.
 * At least one is shown: it is then cut to leave room for the count. A line
 * with no room measured is not laid out, and shows them all. */
export function fittingBadges(widths: readonly number[], more: number, room: number, gap: number): number {
  if (room <= 0) return widths.length; // not laid out (yet)
  let used = 0;
  for (let k = 0; k < widths.length; k++) {
    used += (k > 0 ? gap : 0) + widths[k];
    const count = k + 1 < widths.length ? gap + more : 0;
    if (used + count > room) return Math.max(k, 1);
  }
  return widths.length;
}

export function BadgeLine({ badges, className }: { badges: readonly LineBadge[]; className?: string }) {
  const line = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState(badges.length);
  const [width, setWidth] = useState(0);
  const signature = badges.map((b) => b.key).join("\n");

  useLayoutEffect(() => {
    const element = line.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setWidth(element.clientWidth));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  useLayoutEffect(() => {
    const element = line.current;
    if (!element) return;
    const items = [...element.children] as HTMLElement[];
    const more = items.pop();
    const gap = parseFloat(getComputedStyle(element).columnGap) || 0;
    // A badge's whole width, also while it is the one cut short.
    const widths = items.map((item) => {
      const badge = (item.firstElementChild as HTMLElement | null) ?? item;
      return badge.offsetWidth + badge.scrollWidth - badge.clientWidth;
    });
    setShown(fittingBadges(widths, more?.offsetWidth ?? 0, element.clientWidth, gap));
  }, [signature, width]);

  const left = badges.slice(shown);
  return (
    <div ref={line} className={cx("badge-line", className)}>
      {badges.map((badge, i) => (
        <span
          key={badge.key}
          className={cx("badge-line-item", i >= shown && "badge-line-out", i === shown - 1 && left.length > 0 && "badge-line-last")}>
          {badge.node}
        </span>
      ))}
      <Badge
        className={cx("tone-muted", left.length === 0 && "badge-line-out")}
        title={left.map((b) => b.label).join(", ")}
        aria-label={left.map((b) => b.label).join(", ")}>
        +{left.length === 0 ? badges.length : left.length}
      </Badge>
    </div>
  );
}
