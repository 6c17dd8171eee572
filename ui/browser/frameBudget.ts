import type { Page } from "playwright-core";
// Frame-time goals are benchmark figures, not test outcomes: a busy machine
// stretches every frame. `make bench-ui` sets DOVRIN_UI_PERF=1 and holds the
// run to its goal; an ordinary test run only prints the figure.
export const FRAME_GOAL_MS = 200;

export function reportWorstFrame(label: string, worstMs: number, goalMs = FRAME_GOAL_MS): void {
  console.log(`frame\t${label}\tworst ${Math.round(worstMs)} ms\tgoal ${goalMs} ms`);
  if (process.env.DOVRIN_UI_PERF === "1" && worstMs > goalMs) {
    throw new Error(`${label}: a frame waited ${Math.round(worstMs)} ms, over the ${goalMs} ms goal`);
  }
}

/** A wait the page is to keep under `goalMs`, held to it like a frame. */
export function reportDelay(label: string, delayMs: number, goalMs: number): void {
  console.log(`delay\t${label}\t${Math.round(delayMs)} ms\tgoal ${goalMs} ms`);
  if (process.env.DOVRIN_UI_PERF === "1" && delayMs > goalMs) {
    throw new Error(`${label}: ${Math.round(delayMs)} ms, over the ${goalMs} ms goal`);
  }
}

/** The same measure on a reference (say, a bare element with the same content),
 * printed beside ours so that the machine's load can be told from our own work. */
export function reportReferenceFrame(label: string, worstMs: number): void {
  console.log(`frame\t${label}\tworst ${Math.round(worstMs)} ms\treference`);
}

/** Starts recording the longest wait for a frame in the page: a long task, or
 * the script and rendering part of a long animation frame. */
export async function watchFrames(page: Page): Promise<() => Promise<number>> {
  await page.evaluate(() => {
    const w = window as unknown as { worstFrame: number };
    w.worstFrame = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) w.worstFrame = Math.max(w.worstFrame, e.duration);
    }).observe({ type: "longtask" });
    new PerformanceObserver((list) => {
      for (const e of list.getEntries() as unknown as Array<PerformanceEntry & { renderStart: number; scripts: Array<{ duration: number }> }>) {
        const render = e.renderStart > 0 ? e.startTime + e.duration - e.renderStart : 0;
        w.worstFrame = Math.max(w.worstFrame, render + Math.max(0, ...e.scripts.map((script) => script.duration)));
      }
    }).observe({ type: "long-animation-frame" });
  });
  return () => page.evaluate(() => (window as unknown as { worstFrame: number }).worstFrame);
}
