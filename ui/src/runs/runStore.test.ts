import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeBridge } from "../test/fakeBridge";
import { eventsSocket, fakeEvents, nativeEvent, outputLines } from "../test/fakeEvents";
import { RUN_LINE_LIMIT } from "../bridge/bridge";
import {
  capturedLines,
  closeDrawer,
  flushOutput,
  initRunStore,
  newestLines,
  openDrawer,
  resetRunStoreForTests,
  startRun,
  stopRun,
  useRunStore,
  withFinished,
  withOutputLine,
  type RunMap,
  type RunRecord,
} from "./runStore";

function record(runId: number, lines: RunRecord["lines"] = []): RunRecord {
  return { runId, projectId: 1, projectName: "app", command: "npm run dev", status: "running", exitCode: null, lines, startedAt: 0 };
}

const one = (r: RunRecord): RunMap => new Map([[r.runId, r]]);

// The store subscribed as at page start, no run live; its events come through the fake socket.
async function listening(answers: Parameters<typeof fakeBridge>[0] = {}) {
  fakeEvents();
  const bridge = fakeBridge({ "plugin:event|listen": () => ({ json: 1 }), get_running_processes: () => ({ json: [] }), ...answers });
  await initRunStore();
  return bridge;
}

beforeEach(() => {
  resetRunStoreForTests();
  window.sessionStorage.clear();
});
afterEach(() => vi.unstubAllGlobals());

describe("run events", () => {
  it("keeps the newest 2,000 output lines; a finish line may go above until the next output line", () => {
    let runs = one(record(7));
    for (let i = 1; i <= 2001; i++) runs = withOutputLine(runs, { runId: 7, stream: "stdout", line: String(i) });
    let lines = runs.get(7)!.lines;
    expect(lines).toHaveLength(RUN_LINE_LIMIT);
    expect(lines[0].line).toBe("2");
    expect(lines.at(-1)!.line).toBe("2001");

    runs = withFinished(runs, { runId: 7, exitCode: 0, status: "success" });
    expect(runs.get(7)!.lines).toHaveLength(2001);
    runs = withOutputLine(runs, { runId: 7, stream: "stderr", line: "late" });
    lines = runs.get(7)!.lines;
    expect(lines).toHaveLength(2000);
    expect(lines.at(-2)).toEqual({ stream: "system", line: "--- finished (success, exit 0) ---" });
    expect(lines.at(-1)).toEqual({ stream: "stderr", line: "late" });
  });

  it.each([
    [{ exitCode: 0, status: "success" }, "--- finished (success, exit 0) ---"],
    [{ exitCode: 2, status: "failed" }, "--- finished (failed, exit 2) ---"],
    [{ exitCode: null, status: "stopped" }, "--- finished (stopped) ---"],
  ])("a finish %j appends %s and sets the status", (event, line) => {
    const runs = withFinished(one(record(3)), { runId: 3, ...event });
    expect(runs.get(3)).toMatchObject({ status: event.status, exitCode: event.exitCode });
    expect(runs.get(3)!.lines.at(-1)).toEqual({ stream: "system", line });
  });

  it("leaves the map itself alone for an unknown run and replaces it otherwise", () => {
    const runs = one(record(3));
    expect(withOutputLine(runs, { runId: 4, stream: "stdout", line: "x" })).toBe(runs);
    expect(withFinished(runs, { runId: 4, exitCode: 0, status: "success" })).toBe(runs);
    const next = withOutputLine(runs, { runId: 3, stream: "stdout", line: "x" });
    expect(next).not.toBe(runs);
    expect(runs.get(3)!.lines).toEqual([]);
  });

  it("ignores unknown run ids and malformed events without an error", async () => {
    useRunStore.setState({ runs: one(record(3)) });
    await listening();
    const errors = vi.spyOn(console, "error");
    const before = useRunStore.getState().runs;
    for (const message of [
      null,
      "text",
      42,
      outputLines("3", "stdout", ["x"]),
      outputLines(99, "stdout", ["x"]),
      { event: "command-output", runId: 3, stream: "stdout", lines: 5 },
      nativeEvent("command-output", null),
      nativeEvent("command-output", "text"),
      nativeEvent("command-finished", null),
      nativeEvent("command-finished", { runId: 3 }),
      nativeEvent("command-finished", { runId: 98, status: "success", exitCode: 0 }),
    ]) {
      eventsSocket().deliver(message);
    }
    flushOutput();
    expect(useRunStore.getState().runs).toBe(before);
    expect(errors).not.toHaveBeenCalled();
  });
});

describe("a batch of output lines", () => {
  it.each([
    ["", 5],
    ["a", 5],
    ["a\nb\nc", 5],
    ["a\nb\nc", 2],
    ["a\nb\nc", 1],
    ["\n", 5],
    ["\n\nx\n", 3],
    ["x\n\n", 2],
    ["a\nb", 0],
  ])("the newest lines of %j, at most %i, are split's last ones", (text, limit) => {
    expect(newestLines(text, limit)).toEqual(limit === 0 ? [] : text.split("\n").slice(-limit));
  });

  it("keeps the newest 2,000 lines of a batch longer than a run keeps, after the lines it had, on its stream", async () => {
    useRunStore.setState({ runs: one(record(7, [{ stream: "system", line: "$ seq" }])) });
    await listening();
    const batch = (runId: unknown, stream: unknown, from: number, to: number) =>
      outputLines(
        runId,
        stream,
        Array.from({ length: to - from + 1 }, (_, i) => String(from + i)),
      );
    eventsSocket().deliver([batch(7, "stdout", 1, 1500), batch(8, "stdout", 1, 10), batch("7", "stdout", 1, 10), batch(7, "stderr", 1501, 2600)]);
    eventsSocket().deliver(nativeEvent("command-finished", { runId: 7, exitCode: 0, status: "success" }));
    const lines = useRunStore.getState().runs.get(7)!.lines;
    expect(lines).toHaveLength(2001);
    expect(lines[0]).toEqual({ stream: "stdout", line: "601" });
    expect(lines[899]).toEqual({ stream: "stdout", line: "1500" });
    expect(lines[900]).toEqual({ stream: "stderr", line: "1501" });
    expect(lines.at(-2)).toEqual({ stream: "stderr", line: "2600" });
    expect(lines.at(-1)).toEqual({ stream: "system", line: "--- finished (success, exit 0) ---" });
    expect([...useRunStore.getState().runs.keys()]).toEqual([7]);
  });

  // echo out-1; echo err-2 >&2; echo out-3; echo err-4 >&2, as the native side sends it.
  it.each([
    ["in one message", (batches: object[]) => eventsSocket().deliver(batches)],
    ["one message each", (batches: object[]) => batches.forEach((b) => eventsSocket().deliver(b))],
  ])("keeps the lines of both streams in the order they come, %s", async (_, deliver) => {
    useRunStore.setState({ runs: one(record(7)) });
    await listening();
    deliver([
      outputLines(7, "stdout", ["out-1"]),
      outputLines(7, "stderr", ["err-2"]),
      outputLines(7, "stdout", ["out-3"]),
      outputLines(7, "stderr", ["err-4"]),
    ]);
    flushOutput();
    expect(
      useRunStore
        .getState()
        .runs.get(7)!
        .lines.map((l) => `${l.stream} ${l.line}`),
    ).toEqual(["stdout out-1", "stderr err-2", "stdout out-3", "stderr err-4"]);
  });

  // The native side gives a page that fell behind as many of the newest lines
  // as it said on the events socket: the page keeps just that many.
  it("keeps as many lines of a run as the events socket tells the native side", async () => {
    useRunStore.setState({ runs: one(record(7)) });
    await listening();
    const told = Number(new URL(eventsSocket().url).searchParams.get("lines"));
    expect(told).toBeGreaterThan(0);
    const sent = Array.from({ length: told + 5 }, (_, i) => String(i + 1));
    eventsSocket().deliver([outputLines(7, "stdout", sent.slice(0, 3)), outputLines(7, "stdout", sent.slice(3))]);
    flushOutput();
    const lines = useRunStore.getState().runs.get(7)!.lines;
    expect(lines.map((l) => l.line)).toEqual(sent.slice(5));
  });
});

describe("starting and stopping", () => {
  it("registers a started run with its command line and opens the drawer on it", async () => {
    const { calls } = fakeBridge({ run_command: () => ({ json: 12 }) });
    const runId = await startRun({ projectId: 1, projectName: "app", command: "npm run dev", cwd: "/p" });
    expect(runId).toBe(12);
    expect(calls[0].body).toEqual({ projectId: 1, command: "npm run dev", cwd: "/p" });
    const state = useRunStore.getState();
    expect(state.runs.get(12)).toMatchObject({ status: "running", exitCode: null, lines: [{ stream: "system", line: "$ npm run dev" }] });
    expect(state).toMatchObject({ drawerOpen: true, activeRunId: 12 });

    await startRun({ projectId: 1, projectName: "app", command: "ls", cwd: "/p", commandId: 4, sessionId: 5 });
    expect(calls[1].body).toEqual({ projectId: 1, command: "ls", cwd: "/p", commandId: 4, sessionId: 5 });
  });

  it("keeps the lines and the end that arrive before the start has answered", async () => {
    await listening({
      run_command: () => {
        eventsSocket().deliver([
          outputLines(12, "stdout", ["early"]),
          nativeEvent("command-finished", { runId: 12, exitCode: 0, status: "success" }),
        ]);
        return { json: 12 };
      },
    });
    for (let id = 100; id < 120; id++) eventsSocket().deliver(outputLines(id, "stdout", ["never registered"]));
    await startRun({ projectId: 1, projectName: "app", command: "echo early", cwd: "/p" });
    expect(useRunStore.getState().runs.get(12)).toMatchObject({
      status: "success",
      lines: [
        { stream: "system", line: "$ echo early" },
        { stream: "stdout", line: "early" },
        { stream: "system", line: "--- finished (success, exit 0) ---" },
      ],
    });
    expect(useRunStore.getState().runs.size).toBe(1);
  });

  it("passes a start failure on and registers nothing", async () => {
    fakeBridge({ run_command: () => ({ status: 400, json: "Working directory does not exist: /gone" }) });
    await expect(startRun({ projectId: 1, projectName: "app", command: "x", cwd: "/gone" })).rejects.toThrow(
      "Working directory does not exist: /gone",
    );
    expect(useRunStore.getState()).toMatchObject({ drawerOpen: false, activeRunId: null });
    expect(useRunStore.getState().runs.size).toBe(0);
  });

  it("swallows a stop failure and leaves the run to its finish event", async () => {
    const { calls } = fakeBridge({ stop_process: () => ({ status: 400, json: "No running process found" }) });
    useRunStore.setState({ runs: one(record(3)) });
    await expect(stopRun(3)).resolves.toBeUndefined();
    expect(calls[0].body).toEqual({ runId: 3 });
    expect(useRunStore.getState().runs.get(3)!.status).toBe("running");
  });

  it("keeps the active run when the drawer closes and reopens", () => {
    useRunStore.setState({ runs: one(record(3)) });
    openDrawer(3);
    closeDrawer();
    expect(useRunStore.getState()).toMatchObject({ drawerOpen: false, activeRunId: 3 });
    openDrawer();
    expect(useRunStore.getState()).toMatchObject({ drawerOpen: true, activeRunId: 3 });
  });
});

describe("init after a reload", () => {
  const row = (id: number, status: string) => ({
    id,
    projectId: 2,
    commandId: null,
    sessionId: null,
    command: `cmd ${id}`,
    status,
    stdout: "",
    stderr: "",
    exitCode: null,
    startedAt: "2025-01-01 10:00:00",
    endedAt: null,
  });

  it("subscribes output before finish, once, and reads the live runs back", async () => {
    fakeEvents();
    window.sessionStorage.setItem("dovrin.runLogDrawer", JSON.stringify({ open: true, runId: 8 }));
    const { calls } = fakeBridge({
      "plugin:event|listen": () => ({ json: 1 }),
      get_running_processes: () => ({ json: [{ runId: 8 }] }),
      get_running_project_ids: () => ({ json: [2] }),
      list_projects: () => ({ json: [{ id: 2, name: "web" }] }),
      // A stale "running" row of an earlier process lifetime is not live.
      list_command_runs: () => ({ json: [row(9, "success"), row(8, "running"), row(5, "running")] }),
    });
    await initRunStore();
    await initRunStore();
    const listens = calls.filter((c) => c.command === "plugin:event|listen").map((c) => (c.body as { event: string }).event);
    expect(listens).toEqual(["command-output", "command-finished"]);
    const { runs, drawerOpen, activeRunId } = useRunStore.getState();
    expect([...runs.keys()]).toEqual([8]);
    expect(runs.get(8)).toMatchObject({ projectName: "web", command: "cmd 8", status: "running", lines: [{ stream: "system", line: "$ cmd 8" }] });
    expect({ drawerOpen, activeRunId }).toEqual({ drawerOpen: true, activeRunId: 8 });
  });

  it("reads back what a live run printed before the page started", async () => {
    fakeEvents();
    const { calls } = fakeBridge({
      "plugin:event|listen": () => ({ json: 1 }),
      get_running_processes: () => ({ json: [{ runId: 8 }] }),
      get_running_project_ids: () => ({ json: [2] }),
      list_projects: () => ({ json: [{ id: 2, name: "web" }] }),
      list_command_runs: () => ({ json: [row(8, "running")] }),
      get_run_output: () => ({ json: { stdout: "ready\n\nport 5173\n", stderr: "warn\n", order: "oeoo" } }),
    });
    await initRunStore();
    expect(calls.find((c) => c.command === "get_run_output")!.body).toEqual({ runId: 8 });
    expect(useRunStore.getState().runs.get(8)!.lines).toEqual([
      { stream: "system", line: "$ cmd 8" },
      { stream: "stdout", line: "ready" },
      { stream: "stderr", line: "warn" },
      { stream: "stdout", line: "" },
      { stream: "stdout", line: "port 5173" },
    ]);
  });

  it.each([
    ["nothing printed", { stdout: "", stderr: "" }, []],
    ["no answer", null, []],
    ["a last line without its line break", { stdout: "a\nb", stderr: "" }, ["stdout a", "stdout b"]],
    ["only errors", { stdout: "", stderr: "x\n" }, ["stderr x"]],
    [
      "both streams in the order they were written",
      { stdout: "out-1\nout-3\n", stderr: "err-2\nerr-4\n", order: "oeoe" },
      ["stdout out-1", "stderr err-2", "stdout out-3", "stderr err-4"],
    ],
    // a, then w on standard error, b, x and y: a and w are no longer kept.
    ["an order with letters of lines no longer kept", { stdout: "b\n", stderr: "x\ny\n", order: "oeoee" }, ["stdout b", "stderr x", "stderr y"]],
    ["an order that is not the two streams' letters", { stdout: "a\n", stderr: "x\n", order: "eo?" }, ["stdout a", "stderr x"]],
    ["an order that is no text", { stdout: "a\n", stderr: "x\n", order: 2 }, ["stdout a", "stderr x"]],
  ])("captured lines of %s", (_, output, lines) => {
    expect(capturedLines(output).map((l) => `${l.stream} ${l.line}`)).toEqual(lines);
  });

  // A batch as the native side sends it, its first line's index in the stream.
  const indexed = (stream: string, first: unknown, lines: readonly string[]) => ({ ...outputLines(8, stream, lines), first });

  // A live run read back while `before` were on their way; `after` arrive once it has answered.
  async function readBack(output: object, before: readonly object[], after: readonly object[]) {
    fakeEvents();
    fakeBridge({
      "plugin:event|listen": () => ({ json: 1 }),
      get_running_processes: () => ({ json: [{ runId: 8 }] }),
      get_running_project_ids: () => ({ json: [2] }),
      list_projects: () => ({ json: [{ id: 2, name: "web" }] }),
      list_command_runs: () => ({ json: [row(8, "running")] }),
      get_run_output: () => {
        eventsSocket().deliver(before);
        return { json: output };
      },
    });
    await initRunStore();
    eventsSocket().deliver(after);
    flushOutput();
    return useRunStore
      .getState()
      .runs.get(8)!
      .lines.map((l) => `${l.stream} ${l.line}`);
  }

  it("drops each line the read-back holds by its index, held or late, and keeps a repeated text", async () => {
    const output = { stdout: "a\nb\nc\n", stderr: "x\n", stdoutLines: 3, stderrLines: 1 };
    const lines = await readBack(
      output,
      [indexed("stdout", 1, ["b"]), indexed("stderr", 0, ["x", "y"])],
      [indexed("stdout", 2, ["c", "c"]), indexed("stderr", 2, ["z"])],
    );
    expect(lines).toEqual(["system $ cmd 8", "stdout a", "stdout b", "stdout c", "stderr x", "stderr y", "stdout c", "stderr z"]);
  });

  it("cuts a late batch longer than a run keeps at the read-back's count", async () => {
    // The read-back's lines are marked "r" to tell them from the batch's.
    const numbers = (from: number, to: number, mark = "") => Array.from({ length: to - from }, (_, i) => `${mark}${from + i}`);
    const output = {
      stdout: numbers(0, 2400, "r")
        .map((l) => `${l}\n`)
        .join(""),
      stderr: "",
      stdoutLines: 2400,
      stderrLines: 0,
    };
    const lines = await readBack(output, [], [indexed("stdout", 0, numbers(0, 2500))]);
    expect(lines).toEqual([...numbers(500, 2400, "r"), ...numbers(2400, 2500)].map((l) => `stdout ${l}`));
  });

  it.each([
    ["no index", undefined],
    ["an index that is no number", "0"],
    ["a negative index", -1],
  ])("keeps the lines of a batch with %s", async (_, first) => {
    const output = { stdout: "a\n", stderr: "", stdoutLines: 1, stderrLines: 0 };
    const lines = await readBack(output, [indexed("stdout", first, ["a"])], [indexed("stdout", first, ["b"])]);
    expect(lines).toEqual(["system $ cmd 8", "stdout a", "stdout a", "stdout b"]);
  });

  it("keeps the newest lines of a long capture", () => {
    const interleaved = Array.from({ length: RUN_LINE_LIMIT + 5 }, (_, i) => i);
    const output = {
      stdout: interleaved
        .filter((i) => i % 2 === 0)
        .map((i) => `${i}\n`)
        .join(""),
      stderr: interleaved
        .filter((i) => i % 2 === 1)
        .map((i) => `${i}\n`)
        .join(""),
      order: interleaved.map((i) => (i % 2 === 0 ? "o" : "e")).join(""),
    };
    expect(capturedLines(output).map((l) => Number(l.line))).toEqual(interleaved.slice(5));
  });

  it("keeps the newest lines of a long capture in stream order when it has no order", () => {
    const output = { stdout: Array.from({ length: RUN_LINE_LIMIT + 5 }, (_, i) => `${i}\n`).join(""), stderr: "last\n" };
    const lines = capturedLines(output);
    expect(lines).toHaveLength(RUN_LINE_LIMIT);
    expect(lines[0].line).toBe("6");
    expect(lines.at(-1)).toEqual({ stream: "stderr", line: "last" });
  });

  it("brings back a run that ended while it was being read back as ended", async () => {
    fakeEvents();
    fakeBridge({
      "plugin:event|listen": () => ({ json: 1 }),
      get_running_processes: () => ({ json: [{ runId: 8 }] }),
      get_running_project_ids: () => {
        eventsSocket().deliver(nativeEvent("command-finished", { runId: 8, exitCode: 0, status: "success" }));
        return { json: [2] };
      },
      list_projects: () => ({ json: [{ id: 2, name: "web" }] }),
      list_command_runs: () => ({ json: [row(8, "running")] }),
    });
    await initRunStore();
    expect(useRunStore.getState().runs.get(8)).toMatchObject({ status: "success", exitCode: 0 });
    expect(useRunStore.getState().runs.get(8)!.lines.at(-1)!.line).toBe("--- finished (success, exit 0) ---");
  });
});
