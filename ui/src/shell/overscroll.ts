// Stops the elastic bounce of the whole page at the ends of a scroll: a wheel
// event is let through only when something between its target and the
// scrolling element can still scroll that way.

function canScroll(element: Element, deltaY: number): boolean {
  const overflow = window.getComputedStyle(element).overflowY;
  if (overflow !== "auto" && overflow !== "scroll") return false;
  const { scrollHeight, clientHeight, scrollTop } = element as HTMLElement;
  if (scrollHeight <= clientHeight) return false;
  return deltaY < 0 ? scrollTop > 0 : scrollTop < scrollHeight - clientHeight - 1;
}

export function overscrollGuard(container: Element) {
  return (event: WheelEvent) => {
    if (event.deltaY === 0) return;
    let node: Element | null = event.target instanceof Element ? event.target : null;
    while (node) {
      if (canScroll(node, event.deltaY)) return;
      if (node === container) break;
      node = node.parentElement;
    }
    event.preventDefault();
  };
}

export function installOverscrollGuard(container: Element): () => void {
  const guard = overscrollGuard(container);
  container.addEventListener("wheel", guard as EventListener, { passive: false });
  return () => container.removeEventListener("wheel", guard as EventListener);
}
