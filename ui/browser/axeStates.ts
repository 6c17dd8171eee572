// The run and port states of the accessibility sweep: a dev server that the
// app's own run started and that listens, a run that failed, one that was
// stopped, and a declared port that a process of no project holds. Each
// fixture owns its folders and its ports.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { expect, it, vi } from "vitest";
import type { Page } from "playwright-core";
import { freePort, type Dovrin } from "./harness";
import { call } from "./fixtures";
import { killGroup, LONG, portHolder } from "./runsSession";

interface StateProject {
  id: number;
  port: number | null;
}

export interface StateProjects {
  /** Its dev server listens on its declared port and says where. */
  served: StateProject;
  /** Its dev command writes to both streams and exits with 1. */
  broken: StateProject;
  /** Its dev command waits until it is stopped. */
  halted: StateProject;
  /** Its declared port is held by a process outside every project, which a second project declares too. */
  blocked: StateProject;
  /** Ends the process that holds the blocked port. */
  release(): void;
}

const SERVER = `const port = Number(process.argv[2]);
require("node:http").createServer((q, s) => s.end("ok")).listen(port, "127.0.0.1", () => {
  console.log("  Local: http://localhost:" + port + "/");
  console.error("(!) a warning on stderr");
});
`;
const BROKEN = `console.log("starting");
console.error("Error: Cannot find module 'vite'");
process.exit(1);
`;
const WAITING = `console.log("watching for changes");
setInterval(() => {}, 1 << 30);
`;

async function register(dovrin: Dovrin, root: string, name: string, script: string, port: number | null): Promise<StateProject> {
  const dir = join(root, "states", name.toLowerCase());
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, "package.json"), JSON.stringify({ name, scripts: { dev: "node main.js" } }));
  writeFileSync(join(dir, "main.js"), script);
  const analysis = await call<Record<string, unknown>>(dovrin, "analyze_project", { path: dir });
  const command = port === null ? "node main.js" : `node main.js ${port}`;
  const registered = await call<{ id: number }>(dovrin, "register_analyzed_project", {
    analysis: { ...analysis, name, ports: port === null ? [] : [port], suggestedCommands: [{ name: "Dev server", command, commandType: "dev" }] },
  });
  return { id: registered.id, port };
}

/** Registers the state projects; none runs yet: the tests start them through the page. */
export async function stateProjects(dovrin: Dovrin, root: string): Promise<StateProjects> {
  const holder = await portHolder();
  const served = await register(dovrin, root, "Served", SERVER, await freePort());
  const broken = await register(dovrin, root, "Broken", BROKEN, null);
  const halted = await register(dovrin, root, "Halted", WAITING, null);
  const blocked = await register(dovrin, root, "Blocked", WAITING, holder.port);
  // With two claimants and a listener in neither folder, neither owns the port.
  await register(dovrin, root, "Neighbour", WAITING, holder.port);
  return { served, broken, halted, blocked, release: () => killGroup(holder.child) };
}

/** Stops every run the app still has, and waits until none is left. */
export async function stopRuns(dovrin: Dovrin) {
  const live = () => call<Array<{ runId: number }>>(dovrin, "get_running_processes");
  for (const { runId } of await live()) await call(dovrin, "stop_process", { runId }).catch(() => undefined);
  await vi.waitFor(async () => expect(await live()).toEqual([]), LONG);
}

export interface Sweep {
  page(): Page;
  go(route: string): Promise<unknown>;
  violationsNow(): Promise<string[]>;
}

/** The state tests of one theme, run in order on the sweep's page after the routes. */
export function describeStates(theme: string, sweep: Sweep, projects: () => StateProjects) {
  // Each state's views: the project list, the project's page (its overview
  // and run history), the Ports page and the drawer.
  const collect = () => {
    const found: Record<string, string[]> = {};
    const check = async (name: string) => {
      const violations = await sweep.violationsNow();
      if (violations.length > 0) found[name] = violations;
    };
    return { found, check };
  };
  const card = (project: StateProject) => sweep.page().locator(`.project-card[data-project-id="${project.id}"]`);
  const drawer = () => sweep.page().locator(".run-log-drawer");
  const drawerStatus = (text: string) => drawer().locator(".run-log-header .run-status", { hasText: text }).waitFor();
  const projectCards = async (check: (name: string) => Promise<void>, state: string) => {
    await sweep.go("/projects");
    await check(`${state}: project cards`);
  };
  // Rows differ from cards only for a running project (their tint).
  const projectLists = async (check: (name: string) => Promise<void>, state: string) => {
    const page = sweep.page();
    await projectCards(check, state);
    await page.getByRole("button", { name: "List view" }).click();
    await page.locator(".project-row").first().waitFor();
    await check(`${state}: project rows`);
    await page.getByRole("button", { name: "Card view" }).click();
    await page.locator(".project-card").first().waitFor();
  };
  const projectPage = async (check: (name: string) => Promise<void>, state: string, project: StateProject, status: string) => {
    await sweep.go(`/projects/${project.id}?tab=overview`);
    await sweep.page().locator(".detail-title").waitFor();
    await check(`${state}: project page`);
    await sweep.go(`/projects/${project.id}?tab=commands`);
    // Its row under the pointer: the badge on the row's hover colour.
    await sweep.page().locator(".run-history tr[data-run-id]", { hasText: status }).first().hover();
    await check(`${state}: run history`);
  };
  const portsPage = async (check: (name: string) => Promise<void>, state: string, port: number, status: string) => {
    await sweep.go("/ports");
    await sweep.page().locator(`.ports-row[data-port="${port}"] [data-status="${status}"]`).first().waitFor();
    await check(`${state}: ports page`);
  };

  it(`finds none with a dev server the app started running in the ${theme} theme`, async () => {
    const { served } = projects();
    const { found, check } = collect();
    const page = sweep.page();
    await sweep.go("/projects");
    await card(served).getByRole("button", { name: "Resume" }).click();
    // The dev-server watch has found the address and handed it to the opener.
    await drawer()
      .locator(".run-line-system", { hasText: `Opening http://localhost:${served.port}` })
      .waitFor();
    await drawer().locator(".run-line-stderr").waitFor();
    await drawerStatus("Running");
    await card(served).locator(".running-badge").waitFor();
    await check("running: the run-log drawer");
    await drawer().getByRole("button", { name: "Hide run logs" }).click();
    await page.locator(".run-log-pill .run-count").waitFor();
    await check("running: the closed drawer");
    await page.locator(".run-log-pill").click();
    await drawerStatus("Running");
    await projectLists(check, "running");
    await projectPage(check, "running", served, "running");
    await portsPage(check, "running", served.port!, "running");
    expect(found).toEqual({});
  });

  it(`finds none with a run that failed in the ${theme} theme`, async () => {
    const { broken } = projects();
    const { found, check } = collect();
    await sweep.go("/projects");
    await card(broken).getByRole("button", { name: "Resume" }).click();
    await drawerStatus("Failed");
    await drawer().locator(".run-line-stderr").waitFor();
    await check("failed: the run-log drawer");
    await projectCards(check, "failed");
    await projectPage(check, "failed", broken, "failed");
    expect(found).toEqual({});
  });

  it(`finds none with a run that was stopped in the ${theme} theme`, async () => {
    const { halted } = projects();
    const { found, check } = collect();
    await sweep.go("/projects");
    await card(halted).getByRole("button", { name: "Resume" }).click();
    await drawer().locator(".run-line-stdout", { hasText: "watching for changes" }).waitFor();
    await drawer().getByRole("button", { name: "Stop" }).click();
    await drawerStatus("Stopped");
    await check("stopped: the run-log drawer");
    await projectCards(check, "stopped");
    await projectPage(check, "stopped", halted, "stopped");
    expect(found).toEqual({});
  });

  it(`finds none with a declared port busy in the ${theme} theme`, async () => {
    const { blocked } = projects();
    const { found, check } = collect();
    const page = sweep.page();
    await portsPage(check, "busy port", blocked.port!, "other");
    await sweep.go(`/projects/${blocked.id}?tab=overview`);
    await page.locator(".detail-title").waitFor();
    await check("busy port: project page");
    await page.locator(".detail-actions").getByRole("button", { name: "Resume" }).click();
    await page.getByRole("alertdialog", { name: "Port already in use" }).waitFor();
    await check("busy port: the question");
    await page.keyboard.press("Escape");
    await page.getByText("Resume canceled.").waitFor();
    await check("busy port: resume canceled");
    expect(found).toEqual({});
  });
}
