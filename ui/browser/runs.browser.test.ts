// Runs in the page against the real binary: projects registered from fixture
// folders, real child processes, the dashboard, the drawer and the badge.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import type { Page } from "playwright-core";
import type { api as Api } from "../src/bridge/commands";
import type { Project } from "../src/bridge/types";
import { pageClientScript, startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { reportDelay, reportWorstFrame } from "./frameBudget";

let dovrin: Dovrin;
let browser: Browser;
let root: string;
let openedLog: string;
const pages: Page[] = [];
const holders: ChildProcess[] = [];

const LONG = { timeout: 30_000, interval: 50 };

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), "dovrin-runs-"));
  const bin = join(root, "bin");
  mkdirSync(bin);
  openedLog = join(root, "opened.log");
  writeFileSync(openedLog, "");
  // Stands in for the desktop's URL opener: records what the page asked to open.
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedLog}'\n`);
  chmodSync(join(bin, "xdg-open"), 0o755);
  [dovrin, browser] = await Promise.all([
    startDovrin({ env: { PATH: `${bin}:${process.env.PATH}` } }),
    startChromium(),
  ]);
  const page = await openPage("#/projects");
  await call(page, "setSetting", "openEditorOnResume", "false");
  await page.close();
});

afterEach(async () => {
  const page = pages.find((p) => !p.isClosed()) ?? (await openPage("#/projects"));
  await withClient(page);
  // Leave no child behind for the next test.
  for (const { runId } of await call(page, "getRunningProcesses")) await call(page, "stopProcess", runId).catch(() => undefined);
  await vi.waitFor(async () => expect(await call(page, "getRunningProcesses")).toEqual([]), LONG);
  for (const holder of holders.splice(0)) killGroup(holder);
  for (const p of pages.splice(0)) if (!p.isClosed()) await p.close();
});

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
  if (root) rmSync(root, { recursive: true, force: true });
});

type ApiName = keyof typeof Api;
type Result<K extends ApiName> = Awaited<ReturnType<(typeof Api)[K]>>;

async function withClient(page: Page) {
  const has = await page.evaluate(() => "dovrinClient" in window);
  if (!has) await page.addScriptTag({ content: await pageClientScript() });
}

async function call<K extends ApiName>(page: Page, name: K, ...args: Parameters<(typeof Api)[K]>): Promise<Result<K>> {
  await withClient(page);
  return page.evaluate(
    ([n, a]) => (window as unknown as { dovrinClient: { api: Record<string, (...x: unknown[]) => Promise<unknown>> } }).dovrinClient.api[n as string](...(a as unknown[])),
    // Plain types for the page's side: Playwright's types of a tuple of every
    // command's arguments take the type checker most of its time.
    [name as string, args as unknown[]] as const,
  ) as Promise<Result<K>>;
}

async function openPage(hash: string): Promise<Page> {
  const page = await browser.context.newPage();
  pages.push(page);
  const errors: Error[] = [];
  page.on("pageerror", (e) => errors.push(e));
  (page as Page & { errors?: Error[] }).errors = errors;
  // The run store reads the live runs once when the page starts.
  (page as Page & { runsRead?: Promise<boolean> }).runsRead = page
    .waitForResponse((r) => r.url().includes("/ipc/get_running_processes"), LONG)
    .then(() => true, () => false);
  await page.goto(`${dovrin.mainUrl}${hash}`);
  await page.waitForSelector(".sidebar");
  return page;
}

const pageErrors = (page: Page) => (page as Page & { errors?: Error[] }).errors ?? [];

interface FixtureOptions {
  name: string;
  files: Record<string, string | Buffer>;
  /** Replaces the suggested commands of the analysis. */
  commands?: Array<{ name: string; command: string; commandType: string }>;
  /** Replaces the detected ports of the analysis. */
  ports?: number[];
}

/** A project folder on disk, analysed and registered through the bridge, with work history. */
async function registerFixture(page: Page, options: FixtureOptions): Promise<Project> {
  const dir = mkdtempSync(join(root, `${options.name}-`));
  for (const [file, content] of Object.entries(options.files)) writeFileSync(join(dir, file), content);
  mkdirSync(join(dir, "node_modules"), { recursive: true });
  const analysis = await call(page, "analyzeProject", dir);
  analysis.name = options.name;
  if (options.commands) analysis.suggestedCommands = options.commands;
  if (options.ports) analysis.ports = options.ports;
  const project = await call(page, "registerAnalyzedProject", analysis);
  await call(page, "startWorkSession", project.id);
  return project;
}

function nodeProject(name: string, script: string, extra: Record<string, unknown> = {}) {
  return {
    "package.json": JSON.stringify({ name, scripts: { dev: "node server.js" }, ...extra }),
    "server.js": script,
  };
}

/** The dashboard once its run store has read the live runs, so a run started later is not taken as live. */
async function openDashboard(): Promise<Page> {
  const page = await openPage("#/dashboard");
  await page.waitForSelector(".dashboard-header");
  expect(await (page as Page & { runsRead?: Promise<boolean> }).runsRead).toBe(true);
  return page;
}

async function resumeFromDashboard(page: Page, project: Project) {
  await page.locator(`.dashboard-card[data-project-id="${project.id}"] button`, { hasText: "Resume" }).click();
}

const drawerLines = (page: Page, stream?: "stdout" | "stderr" | "system") =>
  page.locator(`.run-log-body .run-line${stream ? `.run-line-${stream}` : ""}`).allTextContents();

async function waitForLine(page: Page, text: string, timeout = 30_000) {
  await page.locator(".run-log-body .run-line", { hasText: text }).first().waitFor({ timeout });
}

async function waitForStatus(page: Page, status: string, timeout = 30_000) {
  await page.locator(".run-log-header .run-status", { hasText: status }).waitFor({ timeout });
}

async function waitForLastLine(page: Page, text: string) {
  await vi.waitFor(async () => expect(await page.locator(".run-log-body .run-line-stdout").last().textContent()).toBe(text), { timeout: 60_000, interval: 100 });
}

function processesWith(marker: string): string[] {
  return execFileSync("ps", ["-eo", "pid=,args="], { encoding: "utf8" }).split("\n").filter((l) => l.includes(marker));
}

function killGroup(child: ChildProcess) {
  try {
    process.kill(-child.pid!, "SIGKILL");
  } catch {
    // Already gone.
  }
}

/** A process of its own group listening on a free loopback port. */
async function portHolder(): Promise<{ child: ChildProcess; port: number; exited: Promise<void> }> {
  const child = spawn("node", ["-e", "const s=require('net').createServer().listen(0,'127.0.0.1',()=>console.log(s.address().port))"], {
    detached: true,
    stdio: ["ignore", "pipe", "ignore"],
  });
  holders.push(child);
  const exited = new Promise<void>((r) => child.once("exit", () => r()));
  const port = await new Promise<number>((resolve) => createInterface({ input: child.stdout! }).once("line", (l) => resolve(Number(l))));
  return { child, port, exited };
}

const alive = (pid: number) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

const opened = () => readFileSync(openedLog, "utf8").split("\n").filter(Boolean);

describe("resume from the dashboard", () => {
  it("opens the dev server the output reports, not the registered port", async () => {
    const page = await openPage("#/projects");
    const project = await registerFixture(page, {
      name: "vite-app",
      files: nodeProject("vite-app", "console.log('  VITE ready');\nconsole.log('  ➜  Local:   http://localhost:5174/');\nsetInterval(() => {}, 1 << 30);\n", {
        devDependencies: { vite: "^5.0.0" },
      }),
    });
    expect((await call(page, "listProjectPorts", project.id)).map((p) => p.port)).toEqual([5173]);
    const dashboard = await openDashboard();
    await resumeFromDashboard(dashboard, project);
    // The banner shows for 5 s once the resume is done; the watch goes on after it.
    await dashboard.locator(".dashboard-banner", { hasText: "Started" }).waitFor();
    await waitForLine(dashboard, "Detected dev server at http://localhost:5174 (registered :5173) — opening");
    await vi.waitFor(() => expect(opened()).toContain("http://localhost:5174"), LONG);
    expect(opened()).not.toContain("http://localhost:5173");
    expect(await drawerLines(dashboard, "system")).toEqual(expect.arrayContaining(["$ npm run dev", "Waiting for dev server to report its URL…"]));
    expect(pageErrors(dashboard)).toEqual([]);
  });

  it.each(["open", "stop", "start"] as const)("asks about a busy declared port; choice %s does what it says", async (choice) => {
    const holder = await portHolder();
    const page = await openPage("#/projects");
    const marker = `fresh-${choice}-${Date.now()}`;
    const project = await registerFixture(page, {
      name: `busy-${choice}`,
      files: { "package.json": "{}" },
      commands: [{ name: "Dev", command: `node -e "console.log('fresh start'); setInterval(() => {}, 1 << 30)" ${marker}`, commandType: "dev" }],
      ports: [holder.port],
    });
    const dashboard = await openDashboard();
    await resumeFromDashboard(dashboard, project);
    const dialog = dashboard.locator(".confirm-panel");
    await dialog.waitFor();
    expect(await dialog.locator(".confirm-title").textContent()).toBe("Port already in use");
    expect(await dialog.locator(".confirm-message").textContent()).toBe(
      `Port ${holder.port} is already in use by node (pid ${holder.child.pid}).\nThis project may already be running.`,
    );
    expect(await dialog.locator(".confirm-choice-label").allTextContents()).toEqual(["Open existing", "Stop & restart", "Start anyway"]);
    const labels = { open: "Open existing", stop: "Stop & restart", start: "Start anyway" };
    await dialog.locator(".confirm-choice", { hasText: labels[choice] }).click();

    if (choice === "open") {
      await dashboard.locator(".dashboard-banner", { hasText: `Already running on :${holder.port} — opened existing instance.` }).waitFor();
      await vi.waitFor(() => expect(opened()).toContain(`http://localhost:${holder.port}`), LONG);
      expect(await call(dashboard, "getRunningProcesses")).toEqual([]);
      expect(await dashboard.locator(".run-log-pill, .run-log-drawer").count()).toBe(0);
      expect(alive(holder.child.pid!)).toBe(true);
      return;
    }
    await waitForLine(dashboard, "fresh start");
    expect(processesWith(marker)).not.toEqual([]);
    if (choice === "stop") await holder.exited;
    else expect(alive(holder.child.pid!)).toBe(true);
  });
});

describe("the run-log drawer", () => {
  it("keeps lines 2 to 2,001 of a run printing 2,001 lines", async () => {
    const page = await openPage("#/projects");
    const project = await registerFixture(page, {
      name: "many-lines",
      files: { "package.json": "{}" },
      // Ends only once the test has seen the last line, so that the closing
      // line comes after every output line.
      commands: [{ name: "Dev", command: "seq 1 2001; while [ ! -e done ]; do sleep 0.05; done", commandType: "dev" }],
    });
    const dashboard = await openDashboard();
    await resumeFromDashboard(dashboard, project);
    await waitForLastLine(dashboard, "2001");
    writeFileSync(join(project.localPath, "done"), "");
    await waitForStatus(dashboard, "Success");
    const lines = await drawerLines(dashboard, "stdout");
    expect(lines).toHaveLength(2000);
    expect(lines[0]).toBe("2");
  });

  it("keeps the last 2,000 of 100,000 streamed lines, its worst frame reported", async () => {
    const page = await openPage("#/projects");
    const project = await registerFixture(page, {
      name: "flood",
      files: { "package.json": "{}" },
      // Waits for the test's signal, so that the lines stream into a settled page.
      commands: [{ name: "Dev", command: "while [ ! -e go ]; do sleep 0.02; done; seq 1 100000", commandType: "dev" }],
    });
    const dashboard = await browser.context.newPage();
    pages.push(dashboard);
    await dashboard.addInitScript(() => {
      const tasks: Array<{ start: number; duration: number }> = [];
      (window as unknown as { longTasks: typeof tasks }).longTasks = tasks;
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) tasks.push({ start: e.startTime, duration: e.duration });
      }).observe({ type: "longtask", buffered: true });
    });
    await dashboard.goto(`${dovrin.mainUrl}#/dashboard`);
    await dashboard.waitForSelector(".dashboard-header");
    await resumeFromDashboard(dashboard, project);
    await waitForStatus(dashboard, "Running");
    const from = await dashboard.evaluate(() => performance.now());
    writeFileSync(join(project.localPath, "go"), "");
    await waitForStatus(dashboard, "Success", 180_000);
    await waitForLastLine(dashboard, "100000");
    const lines = await drawerLines(dashboard, "stdout");
    expect(lines).toHaveLength(2000);
    expect(lines[0]).toBe("98001");
    const worst = await dashboard.evaluate((t0) => Math.max(0, ...(window as unknown as { longTasks: Array<{ start: number; duration: number }> }).longTasks
      .filter((task) => task.start >= t0).map((task) => task.duration)), from);
    reportWorstFrame("a run streaming 100,000 lines", worst);
  }, 300_000);

  // A benchmark case only (`make bench-ui`): on a busy machine the page falls
  // behind, its socket stalls and the native side drops lines by design, the
  // last one included, so the wait below cannot be a test outcome.
  it.runIf(process.env.DOVRIN_UI_PERF === "1")("shows the last line of a 1,000,000-line run, its delay after the run's end reported", async () => {
    const page = await openPage("#/projects");
    const project = await registerFixture(page, {
      name: "million",
      files: { "package.json": "{}" },
      // The end is stamped by the wall clock the page reads too.
      commands: [{ name: "Dev", command: "while [ ! -e go ]; do sleep 0.02; done; seq 1 1000000; date +%s%N > ended", commandType: "dev" }],
    });
    const dashboard = await openDashboard();
    await resumeFromDashboard(dashboard, project);
    await waitForStatus(dashboard, "Running");
    // Notes the wall-clock time of the first frame that shows the last line.
    await dashboard.evaluate(() => {
      const w = window as unknown as { lastLineAt?: number };
      const look = () => {
        const lines = document.querySelectorAll(".run-log-body .run-line-stdout");
        if (lines.length > 0 && lines[lines.length - 1].textContent === "1000000") w.lastLineAt = Date.now();
        else requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    });
    writeFileSync(join(project.localPath, "go"), "");
    await dashboard.waitForFunction(() => (window as unknown as { lastLineAt?: number }).lastLineAt !== undefined,
      // A sanitizer build on a busy machine sends a million events slowly: the deadline only ends a hang.
      undefined, { timeout: 900_000, polling: 500 });
    await waitForStatus(dashboard, "Success", 60_000);
    const lines = await drawerLines(dashboard, "stdout");
    expect(lines).toHaveLength(2000);
    expect(lines[0]).toBe("998001");
    expect(lines.at(-1)).toBe("1000000");
    const endedAt = Number(BigInt(readFileSync(join(project.localPath, "ended"), "utf8").trim()) / 1_000_000n);
    const shownAt = await dashboard.evaluate(() => (window as unknown as { lastLineAt: number }).lastLineAt);
    reportDelay("last line of a 1,000,000-line run shown after its end", Math.max(0, shownAt - endedAt), 1000);
  }, 1_000_000);

  it("shows output that is not UTF-8 or holds escapes as text, and ignores runs it did not start", async () => {
    const page = await openPage("#/projects");
    const bytes = Buffer.concat([
      Buffer.from("\u001b[31mred\u001b[0m <b>bold</b> <img src=x onerror=alert(1)>\n"),
      Buffer.from([0xff, 0xfe]),
      Buffer.from(" tail\n"),
    ]);
    const project = await registerFixture(page, {
      name: "bad-bytes",
      files: { "package.json": "{}", "out.bin": bytes },
      commands: [{ name: "Dev", command: "cat out.bin", commandType: "dev" }],
    });
    // An earlier test's run may still be ending; the page would bring it back as live.
    await vi.waitFor(async () => expect(await call(page, "getRunningProcesses")).toEqual([]), LONG);
    const dashboard = await openDashboard();
    // Started past the page's store: its events carry a run id the store does not hold.
    const outside = await call(dashboard, "runCommand", { projectId: project.id, command: "seq 1 50", cwd: project.localPath });
    await vi.waitFor(async () => expect((await call(dashboard, "getRunningProcesses")).map((r) => r.runId)).not.toContain(outside), LONG);
    expect(await dashboard.locator(".run-log-pill, .run-log-drawer").count()).toBe(0);

    await resumeFromDashboard(dashboard, project);
    await waitForStatus(dashboard, "Success");
    expect(await drawerLines(dashboard, "stdout")).toEqual(["␛[31mred␛[0m <b>bold</b> <img src=x onerror=alert(1)>", "\uFFFD\uFFFD tail"]);
    expect(await dashboard.locator(".run-log-body b, .run-log-body img").count()).toBe(0);
    expect(await dashboard.locator(".run-log-select").count()).toBe(0);
    expect(pageErrors(dashboard)).toEqual([]);
  });
});

describe("stop and reload", () => {
  function ticker(name: string, marker: string) {
    return {
      name,
      files: { "package.json": "{}", "server.js": "let n = 0;\nsetInterval(() => console.log(`tick ${++n}`), 100);\n" },
      commands: [{ name: "Dev", command: `node server.js ${marker}`, commandType: "dev" }],
    };
  }

  it("stop from the dashboard ends the child; the run reads Stopped and the badge goes from 1 to 0", async () => {
    const marker = `stop-me-${Date.now()}`;
    const page = await openPage("#/projects");
    const project = await registerFixture(page, ticker("stoppable", marker));
    const dashboard = await openDashboard();
    await resumeFromDashboard(dashboard, project);
    await waitForLine(dashboard, "tick 1");
    await dashboard.locator(".nav-pill", { hasText: "1" }).waitFor();
    await dashboard.locator(`[data-section="running"] [data-project-id="${project.id}"]`).waitFor();
    expect(processesWith(marker)).not.toEqual([]);

    await dashboard.locator(".run-log-header button", { hasText: "Stop" }).click();
    await waitForStatus(dashboard, "Stopped");
    await vi.waitFor(() => expect(processesWith(marker)).toEqual([]), LONG);
    await dashboard.locator(".nav-pill").waitFor({ state: "detached" });
    await dashboard.locator(`[data-section="running"]`).waitFor({ state: "detached" });
    expect(await dashboard.locator(".run-log-header button", { hasText: "Stop" }).count()).toBe(0);
    expect(await drawerLines(dashboard, "system")).toContain("--- finished (stopped) ---");
  });

  it("after a reload in the middle of a run, the drawer and the badge come back with the run live", async () => {
    const marker = `reload-${Date.now()}`;
    const page = await openPage("#/projects");
    const project = await registerFixture(page, ticker("reloaded", marker));
    const dashboard = await openDashboard();
    await resumeFromDashboard(dashboard, project);
    await waitForLine(dashboard, "tick 2");
    const before = Math.max(...(await drawerLines(dashboard, "stdout")).map((l) => Number(l.split(" ")[1])));

    await dashboard.reload();
    await dashboard.locator(".run-log-project", { hasText: "reloaded" }).waitFor();
    await waitForStatus(dashboard, "Running");
    await dashboard.locator(".nav-pill", { hasText: "1" }).waitFor();
    await waitForLine(dashboard, `tick ${before + 2}`);
    expect(await drawerLines(dashboard, "system")).toEqual([`$ node server.js ${marker}`]);

    await dashboard.locator(".run-log-header button", { hasText: "Stop" }).click();
    await waitForStatus(dashboard, "Stopped");
    await vi.waitFor(() => expect(processesWith(marker)).toEqual([]), LONG);
    expect(existsSync(project.localPath)).toBe(true);
  });
});
