// One dovrin and one chromium for a runs test file, and the steps the runs
// files share: projects registered from fixture folders that run real child
// processes, the dashboard, the drawer's lines and the processes left behind.
import { afterAll, afterEach, beforeAll, expect, vi } from "vitest";
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import type { Page } from "playwright-core";
import type { api as Api } from "../src/bridge/commands";
import type { Project } from "../src/bridge/types";
import { HANG_MS } from "../src/test/hang";
import { pageClientScript, recordingUrlOpener, startChromium, startDovrin, type Browser, type Dovrin, type UrlOpener } from "./harness";

let dovrin: Dovrin;
let browser: Browser;
let root: string;
let opener: UrlOpener;
const pages: Page[] = [];
const holders: ChildProcess[] = [];

export const LONG = { timeout: HANG_MS, interval: 50 };

/** Starts the pair before the file's tests, stops what each test left running, and stops the pair after them. */
export function runsSession(): void {
  beforeAll(async () => {
    root = mkdtempSync(join(tmpdir(), "dovrin-runs-"));
    opener = recordingUrlOpener(root);
    [dovrin, browser] = await Promise.all([startDovrin({ env: { PATH: `${opener.bin}:${process.env.PATH}` } }), startChromium()]);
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
}

/** The address of the served page at `hash`. */
export const pageUrl = (hash: string) => `${dovrin.mainUrl}${hash}`;

/** A blank page of the file's chromium, closed after the test. */
export async function blankPage(): Promise<Page> {
  const page = await browser.context.newPage();
  pages.push(page);
  return page;
}

type ApiName = keyof typeof Api;
type Result<K extends ApiName> = Awaited<ReturnType<(typeof Api)[K]>>;

export async function withClient(page: Page) {
  const has = await page.evaluate(() => "dovrinClient" in window);
  if (!has) await page.addScriptTag({ content: await pageClientScript() });
}

export async function call<K extends ApiName>(page: Page, name: K, ...args: Parameters<(typeof Api)[K]>): Promise<Result<K>> {
  await withClient(page);
  return page.evaluate(
    ([n, a]) =>
      (window as unknown as { dovrinClient: { api: Record<string, (...x: unknown[]) => Promise<unknown>> } }).dovrinClient.api[n as string](
        ...(a as unknown[]),
      ),
    // Plain types for the page's side: Playwright's types of a tuple of every
    // command's arguments take the type checker most of its time.
    [name as string, args as unknown[]] as const,
  ) as Promise<Result<K>>;
}

export async function openPage(hash: string): Promise<Page> {
  const page = await browser.context.newPage();
  pages.push(page);
  const errors: Error[] = [];
  page.on("pageerror", (e) => errors.push(e));
  (page as Page & { errors?: Error[] }).errors = errors;
  // The run store reads the live runs once when the page starts.
  (page as Page & { runsRead?: Promise<boolean> }).runsRead = page
    .waitForResponse((r) => r.url().includes("/ipc/get_running_processes"), LONG)
    .then(
      () => true,
      () => false,
    );
  await page.goto(pageUrl(hash));
  await page.waitForSelector(".sidebar");
  return page;
}

export const pageErrors = (page: Page) => (page as Page & { errors?: Error[] }).errors ?? [];

export interface FixtureOptions {
  name: string;
  files: Record<string, string | Buffer>;
  /** Replaces the suggested commands of the analysis. */
  commands?: Array<{ name: string; command: string; commandType: string }>;
  /** Replaces the detected ports of the analysis. */
  ports?: number[];
}

/** A project folder on disk, analysed and registered through the bridge, with work history. */
export async function registerFixture(page: Page, options: FixtureOptions): Promise<Project> {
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

export function nodeProject(name: string, script: string, extra: Record<string, unknown> = {}) {
  return {
    "package.json": JSON.stringify({ name, scripts: { dev: "node server.js" }, ...extra }),
    "server.js": script,
  };
}

/** The dashboard once its run store has read the live runs, so a run started later is not taken as live. */
export async function openDashboard(): Promise<Page> {
  const page = await openPage("#/dashboard");
  await page.waitForSelector(".dashboard-header");
  expect(await (page as Page & { runsRead?: Promise<boolean> }).runsRead).toBe(true);
  return page;
}

export async function resumeFromDashboard(page: Page, project: Project) {
  await page.locator(`.dashboard-card[data-project-id="${project.id}"] button`, { hasText: "Resume" }).click();
}

export const drawerLines = (page: Page, stream?: "stdout" | "stderr" | "system") =>
  page.locator(`.run-log-body .run-line${stream ? `.run-line-${stream}` : ""}`).allTextContents();

export async function waitForLine(page: Page, text: string) {
  await page.locator(".run-log-body .run-line", { hasText: text }).first().waitFor();
}

export async function waitForStatus(page: Page, status: string) {
  await page.locator(".run-log-header .run-status", { hasText: status }).waitFor();
}

export async function waitForLastLine(page: Page, text: string) {
  await vi.waitFor(async () => expect(await page.locator(".run-log-body .run-line-stdout").last().textContent()).toBe(text), { interval: 100 });
}

export function processesWith(marker: string): string[] {
  return execFileSync("ps", ["-eo", "pid=,args="], { encoding: "utf8" })
    .split("\n")
    .filter((l) => l.includes(marker));
}

export function killGroup(child: ChildProcess) {
  try {
    process.kill(-child.pid!, "SIGKILL");
  } catch {
    // Already gone.
  }
}

/** A process of its own group listening on a free loopback port. */
export async function portHolder(): Promise<{ child: ChildProcess; port: number; exited: Promise<void> }> {
  const child = spawn("node", ["-e", "const s=require('net').createServer().listen(0,'127.0.0.1',()=>console.log(s.address().port))"], {
    detached: true,
    stdio: ["ignore", "pipe", "ignore"],
  });
  holders.push(child);
  const exited = new Promise<void>((r) => child.once("exit", () => r()));
  const port = await new Promise<number>((resolve) => createInterface({ input: child.stdout! }).once("line", (l) => resolve(Number(l))));
  return { child, port, exited };
}

export const alive = (pid: number) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

export const opened = () => opener.opened();
