// The run-log toggle at the top right of the content area: absent without
// runs, a green count while some are running.
import { useTranslation } from "react-i18next";
import { TerminalIcon } from "../components/icons";
import { closeDrawer, openDrawer, useRunStore, type RunState } from "../runs/runStore";
import type { Id } from "../bridge/types";

function runningCount(s: RunState): number {
  let n = 0;
  for (const run of s.runs.values()) if (run.status === "running") n += 1;
  return n;
}

function newestRunId(s: RunState): Id | null {
  let newest: { id: Id; at: number } | null = null;
  for (const run of s.runs.values()) if (!newest || run.startedAt > newest.at) newest = { id: run.runId, at: run.startedAt };
  return newest?.id ?? null;
}

/** Whether the open drawer covers the bottom of the window. */
export const useDrawerShown = () => useRunStore((s) => s.drawerOpen && s.activeRunId !== null && s.runs.has(s.activeRunId));

/** What of the run log takes the bottom of the content area: the open drawer, the closed pill, or nothing. */
export function useRunLogSpace(): "drawer" | "pill" | null {
  const hasRuns = useRunStore((s) => s.runs.size > 0);
  const open = useDrawerShown();
  return !hasRuns ? null : open ? "drawer" : "pill";
}

export function RunLogToggle() {
  const { t } = useTranslation();
  const hasRuns = useRunStore((s) => s.runs.size > 0);
  const running = useRunStore(runningCount);
  const open = useDrawerShown();
  if (!hasRuns) return null;
  const label = open ? t("nav.hideRunLogs") : t("nav.showRunLogs");
  // The name carries the count the button shows, so that what is read is what is seen.
  const name = running > 0 ? `${label}: ${running}` : label;
  const toggle = () => {
    if (open) closeDrawer();
    else openDrawer(useRunStore.getState().activeRunId ?? newestRunId(useRunStore.getState()));
  };
  // Its own bar above the view, so that it covers none of the view's controls.
  return (
    <div className="run-log-toggle-bar">
      <button type="button" className="run-log-toggle" title={label} aria-label={name} onClick={toggle}>
        {running > 0 && <span className="run-log-toggle-dot" aria-hidden="true" />}
        <TerminalIcon size={14} />
        {running > 0 && <span className="run-log-toggle-count">{running}</span>}
      </button>
    </div>
  );
}
