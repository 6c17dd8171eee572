import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DiagnosticItem, Project, ProjectCommand, ProjectPort } from "../bridge/types";
import { respond, useConfirmStore, type ConfirmOptions } from "../components/confirmDialog";
import { fakeBridge, type RecordedCall } from "../test/fakeBridge";
import type { Clock } from "./devServer";
import { pickStartCommand, resumeFlow, stopFlow } from "./resumeFlow";
import { resetRunStoreForTests, useRunStore, type RunRecord } from "./runStore";

const project = { id: 1, name: "web", localPath: "/work/web" } as Project;
const item = (key: string, level: string, label = key, detail = ""): DiagnosticItem => ({ key, label, level, detail });
const port = (n: number, url: string | null = null, projectId = 1) => ({ id: n, projectId, port: n, url }) as ProjectPort;
const cmd = (id: number, over: Partial<ProjectCommand>) =>
  ({ id, command: `cmd${id}`, workingDirectory: null, commandType: "build", isDefault: false, ...over }) as ProjectCommand;

let now = 0;
const clock: Clock = { now: () => now, sleep: async (ms) => void (now += ms) };

/** Answers every question with `answer`, keeping what was asked. */
function answerQuestions(answer: (options: ConfirmOptions) => unknown) {
  const asked: ConfirmOptions[] = [];
  const stop = useConfirmStore.subscribe((state) => {
    if (state.open && state.options) {
      asked.push(state.options);
      queueMicrotask(() => respond(answer(state.options!)));
    }
  });
  return { asked, stop };
}

interface Native {
  diagnostics?: DiagnosticItem[];
  settings?: Record<string, string>;
  ports?: ProjectPort[];
  usage?: (call: RecordedCall, n: number) => { inUse: boolean; processName?: string | null; pid?: number | null } | "fail";
  /** The answer of list_used_ports for each port asked; "fail" fails the whole call. */
  used?: ((port: number) => { inUse: boolean; processName?: string; pid?: number | null; cwd?: string | null }) | "fail";
  /** Declarations of every project, beside this project's own ports. */
  otherPorts?: ProjectPort[];
  kill?: (pid: number) => string | null;
  commands?: ProjectCommand[];
  editorRefusal?: string;
}

function native(n: Native = {}) {
  let probes = 0;
  return fakeBridge({
    run_diagnostics: () => ({ json: n.diagnostics ?? [item("folder", "ok")] }),
    get_settings: () => ({ json: n.settings ?? {} }),
    list_project_ports: () => ({ json: n.ports ?? [] }),
    check_port: (call) => {
      const u = n.usage?.(call, ++probes) ?? { inUse: false };
      if (u === "fail") return { status: 400, json: "lsof failed" };
      return { json: { port: (call.body as { port: number }).port, processName: null, pid: null, cwd: null, ...u } };
    },
    list_used_ports: (call) => {
      if (n.used === "fail") return { status: 400, json: "io error: Permission denied (os error 13)" };
      const used = n.used;
      return {
        json: (call.body as { ports: number[] }).ports.map((p) => ({ port: p, inUse: false, processName: "", pid: null, cwd: null, ...used?.(p) })),
      };
    },
    list_all_ports: () => ({ json: [...(n.ports ?? []), ...(n.otherPorts ?? [])].map((p) => [p, "name"]) }),
    list_projects: () => ({ json: [project, { id: 2, name: "other", localPath: "/work/other" }] }),
    kill_process_by_pid: (call) => {
      const refusal = n.kill?.((call.body as { pid: number }).pid);
      return refusal ? { status: 400, json: refusal } : { json: null };
    },
    list_project_commands: () => ({ json: n.commands ?? [cmd(5, { commandType: "dev", command: "npm run dev" })] }),
    start_work_session: () => ({ json: 77 }),
    run_command: () => ({ json: 300 }),
    open_in_editor: () => (n.editorRefusal ? { status: 400, json: n.editorRefusal } : { json: null }),
  });
}

const commandsOf = (calls: RecordedCall[]) => calls.map((c) => c.command);
const systemLines = (runId: number) =>
  useRunStore
    .getState()
    .runs.get(runId)!
    .lines.filter((l) => l.stream === "system")
    .map((l) => l.line);

beforeEach(() => {
  now = 0;
  resetRunStoreForTests();
});
afterEach(() => vi.unstubAllGlobals());

describe("resumeFlow", () => {
  it("stops on a missing folder or package manager, with the blocking items joined", async () => {
    const { calls } = native({
      diagnostics: [
        item("folder", "error", "Folder", "/w not found"),
        item("pm", "error", "Package manager", "pnpm not found"),
        item("env", "error", "Env", "x"),
      ],
    });
    const result = await resumeFlow(project, clock);
    expect(result).toMatchObject({ ok: false, message: "Folder: /w not found / Package manager: pnpm not found", runId: null, sessionId: null });
    expect(result.diagnostics).toHaveLength(3);
    expect(commandsOf(calls)).toEqual(["run_diagnostics"]);
  });

  it("without ports starts the default command, counts warnings and still opens the editor", async () => {
    const { calls } = native({ diagnostics: [item("deps", "warn")], settings: { defaultEditor: "zed" } });
    const result = await resumeFlow(project, clock);
    expect(result).toEqual({
      ok: true,
      diagnostics: [item("deps", "warn")],
      message: "Started with 1 warning(s) — check the diagnostics",
      runId: 300,
      sessionId: 77,
    });
    expect(commandsOf(calls)).not.toContain("check_port");
    expect(calls.find((c) => c.command === "run_command")!.body).toEqual({
      projectId: 1,
      command: "npm run dev",
      cwd: "/work/web",
      commandId: 5,
      sessionId: 77,
    });
    await vi.waitFor(() => expect(calls.find((c) => c.command === "open_in_editor")?.body).toEqual({ path: "/work/web", editor: "zed" }));
    await vi.waitFor(() => expect(systemLines(300)).toEqual(["$ npm run dev", "Opened editor (zed)"]));
    expect(commandsOf(calls)).not.toContain("open_url");
  });

  it("says the editor could not be started in the native side's words, not that it opened", async () => {
    native({ editorRefusal: "Could not start the editor Zed: it is not installed" });
    await resumeFlow(project, clock);
    await vi.waitFor(() => expect(systemLines(300)).toEqual(["$ npm run dev", "Could not start the editor Zed: it is not installed"]));
  });

  it("with a free port, docker ok and settings off: compose up first, the watch line, no browser or editor", async () => {
    const { calls } = native({
      diagnostics: [item("docker", "ok")],
      settings: { openBrowserOnResume: "false", openEditorOnResume: "false" },
      ports: [port(3000)],
      commands: [cmd(1, {}), cmd(2, { isDefault: true, workingDirectory: "/work/web/app" }), cmd(3, { isDefault: true })],
    });
    const result = await resumeFlow(project, clock);
    expect(result.message).toBe("Started");
    const order = commandsOf(calls);
    expect(order.indexOf("docker_compose_up")).toBeLessThan(order.indexOf("start_work_session"));
    expect(calls.find((c) => c.command === "run_command")!.body).toMatchObject({ command: "cmd2", cwd: "/work/web/app", commandId: 2 });
    expect(systemLines(300)).toEqual(["$ cmd2", "Ran docker compose up -d"]);
    expect(order).not.toContain("open_in_editor");
  });

  it("with the browser on, waits for the dev server and opens what it reports", async () => {
    const { calls } = native({ settings: { openEditorOnResume: "false" }, ports: [port(5173, "http://localhost:5173")] });
    await resumeFlow(project, clock);
    expect(systemLines(300)).toEqual(["$ npm run dev", "Waiting for dev server to report its URL…"]);
    const run = useRunStore.getState().runs.get(300)!;
    useRunStore.setState({ runs: new Map([[300, { ...run, lines: [...run.lines, { stream: "stdout", line: "Local: http://localhost:5174/" }] }]]) });
    await vi.waitFor(() => expect(calls.find((c) => c.command === "open_url")?.body).toEqual({ url: "http://localhost:5174" }));
    expect(systemLines(300).at(-1)).toBe("Detected dev server at http://localhost:5174 (registered :5173) — opening");
  });

  const withStop = [
    ["open", "Open existing", "primary"],
    ["stop", "Stop & restart", "danger"],
    ["start", "Start anyway", "ghost"],
  ];
  const withoutStop = [
    ["open", "Open existing", "primary"],
    ["start", "Start anyway", "ghost"],
  ];
  it.each([
    [{ processName: "node", pid: 4242 }, "Port 3000 is already in use by node (pid 4242).\nThis project may already be running.", withStop],
    [{ processName: "", pid: 4242 }, "Port 3000 is already in use by another process.\nThis project may already be running.", withStop],
    [{ processName: "ruby", pid: null }, "Port 3000 is already in use by ruby.\nThis project may already be running.", withoutStop],
    [{ processName: "", pid: null }, "Port 3000 is already in use by another process.\nThis project may already be running.", withoutStop],
  ])("asks about a busy port held by %j, offering a stop only for a known pid", async (owner, message, choices) => {
    native({ ports: [port(3000)], usage: () => ({ inUse: true, ...owner }) });
    const { asked, stop } = answerQuestions(() => null);
    const result = await resumeFlow(project, clock);
    stop();
    expect(asked[0]).toMatchObject({ title: "Port already in use", message });
    expect(asked[0].choices!.map((c) => [c.key, c.label, c.variant])).toEqual(choices);
    expect(result).toMatchObject({ ok: false, message: "Resume canceled.", runId: null, sessionId: null });
  });

  it("a probe that fails is no free port: it asks, and starts only when told to", async () => {
    const { calls } = native({ ports: [port(3000)], usage: () => "fail" });
    const cancel = answerQuestions(() => null);
    expect(await resumeFlow(project, clock)).toMatchObject({ ok: false, message: "Resume canceled." });
    cancel.stop();
    expect(cancel.asked[0]).toMatchObject({
      title: "Port status unknown",
      message: "Could not check whether port 3000 is in use: lsof failed\nThis project may already be running.",
    });
    expect(cancel.asked[0].choices!.map((c) => [c.key, c.label, c.variant])).toEqual(withoutStop);
    expect(commandsOf(calls)).not.toContain("run_command");

    const start = answerQuestions(() => "start");
    expect((await resumeFlow(project, clock)).runId).toBe(300);
    start.stop();
  });

  it("probes and opens the web port, not a database's or a cache's", async () => {
    const { calls } = native({ settings: { openEditorOnResume: "false" }, ports: [port(5432), port(6379), port(8000)] });
    await resumeFlow(project, clock);
    expect(calls.filter((c) => c.command === "check_port").map((c) => c.body)).toEqual([{ port: 8000 }]);
    expect(systemLines(300)).toContain("Waiting for dev server to report its URL…");

    const only = native({ ports: [port(5432), port(6379)] });
    await resumeFlow(project, clock);
    expect(commandsOf(only.calls)).not.toContain("check_port");
  });

  it("Open existing: records a session and opens browser and editor, starts nothing", async () => {
    const { calls } = native({ ports: [port(3000)], usage: () => ({ inUse: true, processName: "node", pid: 1 }) });
    const { stop } = answerQuestions(() => "open");
    const result = await resumeFlow(project, clock);
    stop();
    expect(result).toMatchObject({ ok: true, message: "Already running on :3000 — opened existing instance.", runId: null, sessionId: 77 });
    await vi.waitFor(() => expect(commandsOf(calls)).toEqual(expect.arrayContaining(["open_url", "open_in_editor"])));
    expect(calls.find((c) => c.command === "open_url")!.body).toEqual({ url: "http://localhost:3000" });
    expect(commandsOf(calls)).not.toContain("run_command");
    expect(commandsOf(calls)).not.toContain("list_project_commands");
  });

  it("Stop & restart: kills the holder, probes at most 12 times, then starts all the same", async () => {
    const { calls } = native({
      settings: { openBrowserOnResume: "false" },
      ports: [port(3000)],
      usage: () => ({ inUse: true, processName: "node", pid: 4242 }),
    });
    const { stop } = answerQuestions(() => "stop");
    const result = await resumeFlow(project, clock);
    stop();
    expect(calls.find((c) => c.command === "kill_process_by_pid")!.body).toEqual({ pid: 4242 });
    expect(commandsOf(calls).filter((c) => c === "check_port")).toHaveLength(1 + 12);
    expect(now).toBe(12 * 350);
    expect(result).toMatchObject({ ok: true, runId: 300 });
  });

  it("Stop & restart goes on as soon as the port is free; a failed probe is no release", async () => {
    const { calls } = native({
      ports: [port(3000)],
      usage: (_c, n) => (n === 1 ? { inUse: true, processName: "node", pid: 9 } : n === 2 ? "fail" : { inUse: false }),
    });
    const { stop } = answerQuestions(() => "stop");
    await resumeFlow(project, clock);
    stop();
    expect(commandsOf(calls).filter((c) => c === "check_port")).toHaveLength(3);
    expect(commandsOf(calls)).toContain("run_command");
  });

  it("Start anyway starts without killing", async () => {
    const { calls } = native({ ports: [port(3000)], usage: () => ({ inUse: true, processName: "node", pid: 9 }) });
    const { stop } = answerQuestions(() => "start");
    await resumeFlow(project, clock);
    stop();
    expect(commandsOf(calls)).toContain("run_command");
    expect(commandsOf(calls)).not.toContain("kill_process_by_pid");
  });

  it("without a start command says so and starts nothing", async () => {
    const { calls } = native({ commands: [cmd(1, { commandType: "build" })] });
    expect(await resumeFlow(project, clock)).toMatchObject({ ok: false, message: "No start command registered. Add one in the Commands tab." });
    expect(commandsOf(calls)).not.toContain("start_work_session");
  });

  it("ends with the error text of a failed start, the session staying recorded", async () => {
    const { calls } = fakeBridge({
      run_diagnostics: () => ({ json: [] }),
      get_settings: () => ({ json: {} }),
      list_project_ports: () => ({ json: [] }),
      list_project_commands: () => ({ json: [cmd(1, { commandType: "dev" })] }),
      start_work_session: () => ({ json: 8 }),
      run_command: () => ({ status: 400, json: "Working directory does not exist: /work/web" }),
    });
    await expect(resumeFlow(project, clock)).rejects.toThrow("Working directory does not exist: /work/web");
    expect(commandsOf(calls)).toContain("start_work_session");
    expect(useRunStore.getState().runs.size).toBe(0);
  });

  it("picks the first default command, else the first dev one", () => {
    expect(pickStartCommand([cmd(1, { commandType: "dev" }), cmd(2, { isDefault: true })])!.id).toBe(2);
    expect(pickStartCommand([cmd(1, {}), cmd(2, { commandType: "dev" }), cmd(3, { commandType: "dev" })])!.id).toBe(2);
    expect(pickStartCommand([cmd(1, {})])).toBeNull();
  });
});

describe("stopFlow", () => {
  const run = (runId: number, projectId: number, status: string): [number, RunRecord] => [
    runId,
    { runId, projectId, projectName: "", command: "", status, exitCode: null, lines: [], startedAt: 0 },
  ];

  it("stops only the project's running run with the lowest id", async () => {
    const { calls } = fakeBridge();
    useRunStore.setState({ runs: new Map([run(9, 1, "running"), run(4, 1, "running"), run(2, 1, "success"), run(1, 2, "running")]) });
    await stopFlow(project);
    expect(calls.map((c) => [c.command, c.body])).toEqual([["stop_process", { runId: 4 }]]);
  });

  it.each([
    ["com.docker.backend", 100, "Stop Docker containers?", "docker_compose_down", { path: "/work/web" }],
    ["VPNKit", null, "Stop Docker containers?", "docker_compose_down", { path: "/work/web" }],
    ["node", 4242, "Stop process?", "kill_process_by_pid", { pid: 4242 }],
  ])("a port held by %s asks and acts once confirmed", async (processName, pid, title, command, body) => {
    const { calls } = native({ ports: [port(3000)], used: () => ({ inUse: true, processName, pid }) });
    const { asked, stop } = answerQuestions(() => true);
    expect(await stopFlow(project)).toBeNull();
    stop();
    expect(asked[0]).toMatchObject({ title, danger: true });
    expect(calls.find((c) => c.command === command)!.body).toEqual(body);
  });

  it("names the holder in the questions", async () => {
    native({ ports: [port(3000)], used: () => ({ inUse: true, processName: "docker-proxy", pid: 5 }) });
    const docker = answerQuestions(() => false);
    await stopFlow(project);
    docker.stop();
    expect(docker.asked[0]).toMatchObject({
      message: "Port 3000 is served by Docker (docker-proxy).\nRun `docker compose down` to stop this project's containers?",
      confirmLabel: "Stop containers",
      cancelLabel: "Cancel",
    });
    native({ ports: [port(3000)], used: () => ({ inUse: true, processName: "", pid: 7 }) });
    const plain = answerQuestions(() => false);
    await stopFlow(project);
    plain.stop();
    expect(plain.asked[0]).toMatchObject({ message: "Stop process (pid 7) on port 3000?", confirmLabel: "Stop" });
  });

  it("stops what serves any of the project's ports, not only the first, each process once", async () => {
    const { calls } = native({
      ports: [port(5432), port(6379), port(8000), port(8001)],
      used: (p) => (p >= 8000 ? { inUse: true, processName: "python3", pid: 800, cwd: "/work/web" } : { inUse: false }),
    });
    const { asked, stop } = answerQuestions(() => true);
    expect(await stopFlow(project)).toBeNull();
    stop();
    expect(calls.find((c) => c.command === "list_used_ports")!.body).toEqual({ ports: [5432, 6379, 8000, 8001] });
    expect(asked.map((a) => a.message)).toEqual(["Stop python3 (pid 800) on ports 8000, 8001?"]);
    expect(calls.filter((c) => c.command === "kill_process_by_pid").map((c) => c.body)).toEqual([{ pid: 800 }]);
  });

  it("asks about Docker's ports and a plain process in turn", async () => {
    const { calls } = native({
      ports: [port(5432), port(6379), port(8000)],
      used: (p) => (p === 8000 ? { inUse: true, processName: "node", pid: 9 } : { inUse: true, processName: "docker-proxy", pid: 3 }),
    });
    const { asked, stop } = answerQuestions(() => true);
    await stopFlow(project);
    stop();
    expect(asked.map((a) => a.message)).toEqual([
      "Ports 5432, 6379 are served by Docker (docker-proxy).\nRun `docker compose down` to stop this project's containers?",
      "Stop node (pid 9) on port 8000?",
    ]);
    expect(commandsOf(calls).filter((c) => c === "docker_compose_down" || c === "kill_process_by_pid")).toEqual([
      "docker_compose_down",
      "kill_process_by_pid",
    ]);
  });

  it("leaves a port that another project owns alone", async () => {
    const { calls } = native({
      ports: [port(3000)],
      otherPorts: [port(3000, null, 2)],
      used: () => ({ inUse: true, processName: "node", pid: 9, cwd: "/work/other/app" }),
    });
    const { asked, stop } = answerQuestions(() => true);
    expect(await stopFlow(project)).toBe("Nothing to stop: no process serves this project's ports.");
    stop();
    expect(asked).toEqual([]);
    expect(commandsOf(calls)).not.toContain("kill_process_by_pid");
  });

  it.each([
    ["no ports", { ports: [] }, "Nothing to stop: this project declares no ports."],
    ["free ports", { ports: [port(3000)] }, "Nothing to stop: no process serves this project's ports."],
    [
      "a failed check",
      { ports: [port(3000)], used: "fail" as const },
      "Could not check the project's ports: io error: Permission denied (os error 13)",
    ],
    [
      "another user's process",
      { ports: [port(8000)], used: () => ({ inUse: true, processName: "", pid: null }) },
      "Port 8000 is held by another user's process, which cannot be stopped from here.",
    ],
  ])("says why nothing was stopped: %s", async (_name, setup: Native, message) => {
    const { calls } = native(setup);
    const { asked, stop } = answerQuestions(() => true);
    expect(await stopFlow(project)).toBe(message);
    stop();
    expect(asked).toEqual([]);
    expect(commandsOf(calls)).not.toContain("kill_process_by_pid");
  });

  it("passes on a refused stop and sends nothing when the question is cancelled", async () => {
    native({
      ports: [port(8000)],
      used: () => ({ inUse: true, processName: "python3", pid: 800 }),
      kill: (pid) => `Not permitted to stop pid ${pid}: it belongs to another user`,
    });
    const yes = answerQuestions(() => true);
    expect(await stopFlow(project)).toBe("Not permitted to stop pid 800: it belongs to another user");
    yes.stop();

    const { calls } = native({ ports: [port(8000)], used: () => ({ inUse: true, processName: "python3", pid: 800 }) });
    const no = answerQuestions(() => false);
    expect(await stopFlow(project)).toBeNull();
    no.stop();
    expect(commandsOf(calls)).not.toContain("kill_process_by_pid");
  });

  it("a ports failure is the flow's error", async () => {
    fakeBridge({ list_project_ports: () => ({ status: 500, json: "database error" }) });
    await expect(stopFlow(project)).rejects.toThrow("database error");
  });
});
