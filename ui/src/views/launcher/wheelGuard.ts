// Keeps the launcher window itself from bouncing: wheel events scroll only
// the marked regions, and only while they can still move that way.
export function launcherWheelGuard(event: WheelEvent) {
  const target = event.target instanceof Element ? event.target : null;
  const region = target?.closest<HTMLElement>("[data-launcher-scroll]");
  if (!region) {
    event.preventDefault();
    return;
  }
  const atTop = region.scrollTop <= 0;
  const atBottom = region.scrollTop + region.clientHeight >= region.scrollHeight - 1;
  if ((event.deltaY < 0 && atTop) || (event.deltaY > 0 && atBottom)) event.preventDefault();
}
