import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeBridge } from "../test/fakeBridge";
import { announcedDevServerUrl, detectDevServerUrl, devServerWatch, type Clock } from "./devServer";
import { resetRunStoreForTests, useRunStore, type RunLine, type RunRecord } from "./runStore";

const out = (line: string): RunLine => ({ stream: "stdout", line });
const FALLBACK = "http://localhost:5173";

describe("detectDevServerUrl", () => {
  it.each([
    [[out("  ➜  Local:   http://localhost:5174/")], "http://localhost:5174"],
    [[out("ready on HTTPS://127.0.0.1:8443")], "http://localhost:8443"],
    [[out("listening at http://localhost/")], FALLBACK],
    [[out("Port 3000 is in use, using port 3001")], "http://localhost:3001"],
    [[out("Trying another available port  4000")], "http://localhost:4000"],
    [[out("http://example.com:80"), out("compiled")], null],
    [[{ stream: "system", line: "$ open http://localhost:9999" }, out("http://localhost:5174")], "http://localhost:5174"],
    [[{ stream: "stderr", line: "using port 4100" }, out("http://localhost:5174")], "http://localhost:4100"],
    [[], null],
  ] as Array<[RunLine[], string | null]>)("%j → %s", (lines, expected) => {
    expect(detectDevServerUrl(lines, FALLBACK)).toBe(expected);
  });
});

describe("announcedDevServerUrl", () => {
  const run = (runId: number, projectId: number, status: string, lines: RunLine[]): RunRecord => ({
    runId,
    projectId,
    projectName: "p",
    command: "npm run dev",
    status,
    exitCode: null,
    lines,
    startedAt: 0,
  });
  it.each([
    ["a running run's URL", [run(1, 7, "running", [out("Local: http://localhost:5833/")])], "http://localhost:5833"],
    ["not a finished run's", [run(1, 7, "stopped", [out("Local: http://localhost:5833/")])], null],
    ["not another project's", [run(1, 8, "running", [out("Local: http://localhost:5833/")])], null],
    ["not a URL without a port", [run(1, 7, "running", [out("listening at http://localhost/")])], null],
    [
      "the earliest running run's first",
      [run(3, 7, "running", [out("http://localhost:4002")]), run(2, 7, "running", [out("http://localhost:4001")])],
      "http://localhost:4001",
    ],
  ] as Array<[string, RunRecord[], string | null]>)("%s", (_name, runs, expected) => {
    expect(announcedDevServerUrl(new Map(runs.map((r) => [r.runId, r])), 7)).toBe(expected);
  });
});

describe("devServerWatch", () => {
  let now = 0;
  const sleeps: number[] = [];
  const clock: Clock = { now: () => now, sleep: async (ms) => void (sleeps.push(ms), (now += ms)) };

  function put(status: string, lines: RunLine[]) {
    const run: RunRecord = { runId: 1, projectId: 1, projectName: "a", command: "x", status, exitCode: null, lines, startedAt: 0 };
    useRunStore.setState({ runs: new Map([[1, run]]) });
  }
  const lastLine = () => useRunStore.getState().runs.get(1)!.lines.at(-1)!.line;

  beforeEach(() => {
    now = 0;
    sleeps.length = 0;
    resetRunStoreForTests();
  });
  afterEach(() => vi.unstubAllGlobals());

  it("opens the reported address and says it differs from the registered one", async () => {
    const { calls } = fakeBridge();
    put("running", [out("starting")]);
    const watching = devServerWatch(1, FALLBACK, 5173, {
      ...clock,
      sleep: async (ms) => {
        await clock.sleep(ms);
        if (sleeps.length === 2) put("running", [out("starting"), out("Local: http://localhost:5174/")]);
      },
    });
    await watching;
    expect(sleeps).toEqual([300, 300]);
    expect(lastLine()).toBe("Detected dev server at http://localhost:5174 (registered :5173) — opening");
    expect(calls.map((c) => [c.command, c.body])).toEqual([["open_url", { url: "http://localhost:5174" }]]);
  });

  it.each([
    ["failed at once", "failed", [out("sh: 1: manage.py: not found")], FALLBACK, []],
    ["ended with success", "success", [out("done")], FALLBACK, []],
    ["stopped after it reported its address", "stopped", [out("Local: http://localhost:5174/")], "http://localhost:5174", []],
    ["that ends while it is watched", "running", [out("compiling")], FALLBACK, [300, 300]],
  ] as Array<[string, string, RunLine[], string, number[]]>)(
    "opens nothing for a run %s and says why",
    async (_what, status, lines, shown, waits) => {
      const { calls } = fakeBridge();
      put(status, lines);
      await devServerWatch(1, FALLBACK, 5173, {
        ...clock,
        sleep: async (ms) => {
          await clock.sleep(ms);
          if (sleeps.length === 2) put("failed", lines);
        },
      });
      expect(sleeps).toEqual(waits);
      expect(calls.filter((c) => c.command === "open_url")).toEqual([]);
      const last = useRunStore.getState().runs.get(1)!.lines.at(-1)!;
      expect(last).toMatchObject({ stream: "system", text: { key: "runLogs.browserNotOpened", values: { url: shown } } });
    },
  );

  it.each([
    [
      "answers, it opens the address",
      true,
      [
        ["check_port", { port: 5173 }],
        ["open_url", { url: FALLBACK }],
      ],
      `Opening ${FALLBACK}`,
    ],
    ["does not answer, it opens nothing", false, [["check_port", { port: 5173 }]], null],
  ] as Array<[string, boolean, unknown[], string | null]>)("for a run that ended well and whose port %s", async (_what, inUse, expected, line) => {
    const { calls } = fakeBridge({ check_port: () => ({ json: { port: 5173, inUse, processName: "", pid: null, cwd: null } }) });
    put("success", [out("started in the background")]);
    await devServerWatch(1, FALLBACK, 5173, clock);
    expect(calls.map((c) => [c.command, c.body])).toEqual(expected);
    if (line) expect(lastLine()).toBe(line);
    else expect(useRunStore.getState().runs.get(1)!.lines.at(-1)!).toMatchObject({ text: { key: "runLogs.browserNotOpened" } });
  });

  it("gives up after 20 s and writes Opening for an address equal to the registered one", async () => {
    fakeBridge();
    put("running", [out("quiet")]);
    await devServerWatch(1, FALLBACK, 5173, clock);
    expect(now).toBe(20_100);
    expect(lastLine()).toBe(`Opening ${FALLBACK}`);
    put("running", [out("http://localhost:5173")]);
    await devServerWatch(1, FALLBACK, 5173, clock);
    expect(lastLine()).toBe(`Opening ${FALLBACK}`);
  });
});
