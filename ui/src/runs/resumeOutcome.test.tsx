import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { resumeOutcome, useResumeOutcome } from "./resumeOutcome";
import { resetRunStoreForTests, useRunStore, type RunRecord } from "./runStore";

const run = (status: string, exitCode: number | null): RunRecord => ({
  runId: 7,
  projectId: 1,
  projectName: "web",
  command: "npm run dev",
  status,
  exitCode,
  lines: [],
  startedAt: 0,
});

describe("resumeOutcome", () => {
  const started = { ok: true, text: "Started" };
  it.each([
    ["a run still going", started, run("running", null), started],
    ["a run that stopped", started, run("stopped", null), started],
    ["a run that ended well", started, run("success", 0), started],
    ["no run known", started, undefined, started],
    ["a failed resume", { ok: false, text: "Resume canceled." }, run("failed", 1), { ok: false, text: "Resume canceled." }],
    ["a run that failed", started, run("failed", 127), { ok: false, text: "Failed: the command ended with exit code 127 — see the run log." }],
    ["a run that failed without a code", started, run("failed", null), { ok: false, text: "Failed: the command ended — see the run log." }],
  ])("%s", (_, result, record, shown) => {
    expect(resumeOutcome(result, record)).toEqual(shown);
  });
});

describe("useResumeOutcome", () => {
  afterEach(() => resetRunStoreForTests());

  it("turns a shown Started into the failure once its run fails", () => {
    useRunStore.setState({ runs: new Map([[7, run("running", null)]]) });
    const { result } = renderHook(() => useResumeOutcome({ ok: true, text: "Started" }, 7));
    expect(result.current).toEqual({ ok: true, text: "Started" });
    act(() => useRunStore.setState({ runs: new Map([[7, run("failed", 2)]]) }));
    expect(result.current.ok).toBe(false);
    expect(result.current.text).toContain("exit code 2");
  });
});
