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
