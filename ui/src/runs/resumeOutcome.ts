// What a resume banner says once its run has an outcome: a command that
// failed right after it started is no "Started", whatever the flow answered.
import type { Id } from "../bridge/types";
import { useRunStore, type RunRecord } from "./runStore";

export interface ShownResult {
  ok: boolean;
  text: string;
}

export function resumeOutcome(result: ShownResult, run: RunRecord | undefined): ShownResult {
  if (!result.ok || !run || run.status !== "failed") return result;
  const code = run.exitCode != null ? ` with exit code ${run.exitCode}` : "";
  return { ok: false, text: `Failed: the command ended${code} — see the run log.` };
}

/** The banner's result, following the status of the run it started. */
export function useResumeOutcome(result: ShownResult, runId: Id | null | undefined): ShownResult {
  const run = useRunStore((s) => (runId != null ? s.runs.get(runId) : undefined));
  return resumeOutcome(result, run);
}
