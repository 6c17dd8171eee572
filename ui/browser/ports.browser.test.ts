// Ports, resume and stop in chromium against the real `dovrin --headless` on
// a search path without lsof: listeners are read from the system itself.
import { HANG_MS } from "../src/test/hang";
import { spawn, type ChildProcess } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { Page } from "playwright-core";
import { startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { call, projectFolder } from "./fixtures";
import { openPage } from "./views";

const LONG = { timeout: HANG_MS, interval: 100 };

let dovrin: Dovrin;
let browser: Browser;
let root: string;
let searchPath: string;
let openedLog: string;
const children: ChildProcess[] = [];

/** Every program of /usr/bin but lsof, and an xdg-open that notes what it was asked to open. */
function binWithoutLsof(dir: string): string {
  mkdirSync(dir);
  for (const name of readdirSync("/usr/bin")) {
    if (name !== "lsof" && name !== "xdg-open") symlinkSync(join("/usr/bin", name), join(dir, name));
  }
  writeFileSync(join(dir, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedLog}'\n`);
  chmodSync(join(dir, "xdg-open"), 0o755);
  return `${dir}:/usr/sbin:/sbin`;
}

const opened = () => (existsSync(openedLog) ? readFileSync(openedLog, "utf8").split("\n").filter(Boolean) : []);

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), "dovrin-ports-"));
  openedLog = join(root, "opened.log");
  searchPath = binWithoutLsof(join(root, "bin"));
  [dovrin, browser] = await Promise.all([startDovrin({ env: { PATH: searchPath } }), startChromium()]);
  await call(dovrin, "set_setting", { key: "openEditorOnResume", value: "false" });
});

afterAll(async () => {
  for (const c of children) if (c.exitCode === null && c.signalCode === null) c.kill("SIGKILL");
  await Promise.all([browser?.close(), dovrin?.stop()]);
});

/** Ports nobody listens on right now, lowest first. */
async function freePorts(count: number): Promise<number[]> {
  const servers = await Promise.all(
    Array.from(
      { length: count },
      () =>
        new Promise<ReturnType<typeof createServer>>((resolve) => {
          const server = createServer();
          server.listen(0, "127.0.0.1", () => resolve(server));
        }),
    ),
  );
  const ports = servers.map((s) => (s.address() as { port: number }).port);
  await Promise.all(servers.map((s) => new Promise((r) => s.close(r))));
  return ports.sort((a, b) => a - b);
}

/** A node child in `cwd`, in its own process group, listening on `port`. */
async function listener(cwd: string, port: number): Promise<{ child: ChildProcess; exited: Promise<void> }> {
  const child = spawn(process.execPath, ["-e", `require('net').createServer().listen(${port},'127.0.0.1',()=>console.log('up'))`], {
    cwd,
    detached: true,
    stdio: ["ignore", "pipe", "ignore"],
  });
  children.push(child);
  const exited = new Promise<void>((r) => child.once("exit", () => r()));
  await new Promise<void>((resolve, reject) => {
    child.once("exit", () => reject(new Error("the listener ended")));
    createInterface({ input: child.stdout! }).once("line", () => resolve());
  });
  return { child, exited };
}

async function register(name: string, ports: number[]): Promise<{ id: number; folder: string }> {
  const folder = projectFolder(mkdtempSync(join(root, `${name}-`)), name);
  mkdirSync(join(folder, "node_modules"));
  const analysis = await call<Record<string, unknown>>(dovrin, "analyze_project", { path: folder });
  const project = await call<{ id: number }>(dovrin, "register_analyzed_project", { analysis: { ...analysis, name, ports } });
  return { id: project.id, folder };
}

async function projectPage(id: number): Promise<Page> {
  const { page } = await openPage(browser, dovrin, `/projects/${id}`);
  await page.waitForSelector("[data-view=project-detail]");
  return page;
}

const actionButton = (page: Page, name: string) => page.locator(".detail-actions").getByRole("button", { name, exact: true });

describe("ports without lsof", () => {
  it("the search path has no lsof", () => {
    for (const dir of searchPath.split(":")) expect(existsSync(join(dir, "lsof"))).toBe(false);
  });

  it("a busy port is busy: the ports page shows its process and Resume asks before starting", async () => {
    const [port] = await freePorts(1);
    const { id, folder } = await register("busy", [port]);
    const { child } = await listener(folder, port);

    expect(await call(dovrin, "check_port", { port })).toEqual({ port, inUse: true, processName: "node", pid: child.pid, cwd: folder });

    const { page: ports } = await openPage(browser, dovrin, "/ports");
    const row = ports.locator(`.ports-row[data-port="${port}"]`);
    await expect.poll(() => row.locator("[data-status]").getAttribute("data-status")).toBe("running");
    expect(await row.locator(".ports-pid").textContent()).toBe(String(child.pid));
    expect(await row.locator(".ports-process").textContent()).toBe("node");
    await ports.close();

    // The dashboard's cards offer Resume whether or not the project runs.
    await call(dovrin, "start_work_session", { projectId: id });
    const { page } = await openPage(browser, dovrin, "/dashboard");
    const runs: string[] = [];
    page.on("request", (r) => r.url().includes("/ipc/run_command") && runs.push(r.url()));
    await page.locator(`.dashboard-card[data-project-id="${id}"] button`, { hasText: "Resume" }).click();
    const dialog = page.locator(".confirm-panel");
    await dialog.waitFor();
    expect(await dialog.locator(".confirm-title").textContent()).toBe("Port already in use");
    expect(await dialog.locator(".confirm-message").textContent()).toBe(
      `Port ${port} is already in use by node (pid ${child.pid}).\nThis project may already be running.`,
    );
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await page.locator(".dashboard-banner", { hasText: "Resume canceled." }).waitFor();
    expect(runs).toEqual([]);
    expect(child.exitCode).toBeNull();
    await page.close();
  });
});

describe("stop", () => {
  it("stops the listener on the project's third port, after asking", async () => {
    const ports = await freePorts(3);
    const { id, folder } = await register("third", ports);
    const { child, exited } = await listener(folder, ports[2]);
    const page = await projectPage(id);
    await actionButton(page, "Stop").click();
    const dialog = page.locator(".confirm-panel");
    await dialog.waitFor();
    expect(await dialog.locator(".confirm-title").textContent()).toBe("Stop process?");
    expect(await dialog.locator(".confirm-message").textContent()).toBe(`Stop node (pid ${child.pid}) on port ${ports[2]}?`);
    await dialog.getByRole("button", { name: "Stop", exact: true }).click();
    await exited;
    await actionButton(page, "Resume").waitFor(LONG);
    expect(await page.locator(".resume-banner").count()).toBe(0);
    await page.close();
  });
});

describe("stop that cannot", () => {
  it("says why in the banner: the port is the application's own", async () => {
    const port = Number(new URL(dovrin.origin).port);
    const { id } = await register("self", [port]);
    const page = await projectPage(id);
    await actionButton(page, "Stop").click();
    const dialog = page.locator(".confirm-panel");
    await dialog.waitFor();
    const pid = /\(pid (\d+)\)/.exec((await dialog.locator(".confirm-message").textContent()) ?? "")?.[1];
    expect(pid).toBeDefined();
    await dialog.getByRole("button", { name: "Stop", exact: true }).click();
    const banner = page.locator(".resume-banner");
    await banner.waitFor();
    expect(await banner.getAttribute("class")).toContain("resume-banner-error");
    expect(await banner.locator(".resume-banner-message").textContent()).toBe(`Refusing to kill protected pid ${pid}`);
    expect((await call<{ inUse: boolean; pid: number }>(dovrin, "check_port", { port })).pid).toBe(Number(pid));
    await page.close();
  });
});

describe("the web port", () => {
  it("the header's localhost link opens the project's web port, not its database's or cache's", async () => {
    const [web] = await freePorts(1);
    const { id } = await register("compose", [5432, 6379, web]);
    const page = await projectPage(id);
    const link = page.locator(".detail-actions").getByRole("button", { name: /^localhost:/ });
    await link.waitFor();
    expect(await link.textContent()).toBe(`localhost:${web}`);
    await link.click();
    await vi.waitFor(() => expect(opened()).toContain(`http://localhost:${web}`), LONG);
    expect(opened().filter((u) => /:(5432|6379)$/.test(u))).toEqual([]);
    await page.close();
  });
  /** A project folder holding `files`, analysed and registered as the analysis found it. */
  async function registerAnalysed(name: string, files: Record<string, string>): Promise<number> {
    const folder = mkdtempSync(join(root, `${name}-`));
    mkdirSync(join(folder, "node_modules"));
    for (const [file, text] of Object.entries(files)) writeFileSync(join(folder, file), text);
    const analysis = await call<Record<string, unknown>>(dovrin, "analyze_project", { path: folder });
    return (await call<{ id: number }>(dovrin, "register_analyzed_project", { analysis: { ...analysis, name } })).id;
  }

  const vitePackage = (dev: string) => JSON.stringify({ name: "site", scripts: { dev }, dependencies: { vite: "5" } });

  it.each([
    [
      "vite.config.js",
      (port: number) => ({ "package.json": vitePackage("vite"), "vite.config.js": `export default { server: { port: ${port} } };\n` }),
    ],
    ["package.json's dev script", (port: number) => ({ "package.json": vitePackage(`vite --port ${port}`) })],
    [
      "a Python server's arguments",
      (port: number) => ({ "requirements.txt": "fastapi\nuvicorn\n", Procfile: `web: uvicorn main:app --port ${port}\n` }),
    ],
  ])("the header's localhost link names the port declared in %s, not the framework's default", async (_where, files) => {
    const [declared] = await freePorts(1);
    const page = await projectPage(await registerAnalysed("declared", files(declared)));
    const link = page.locator(".detail-actions").getByRole("button", { name: /^localhost:/ });
    await link.waitFor();
    expect(await link.textContent()).toBe(`localhost:${declared}`);
    await page.close();
  });

  it("the header's localhost link opens the port the running project was detected on", async () => {
    const [declared, detected] = await freePorts(2);
    const server = `node -e "console.log('  Local:   http://localhost:${detected}/'); setInterval(() => {}, 1000)"`;
    const id = await registerAnalysed("detected", {
      "package.json": vitePackage(server),
      "vite.config.js": `export default { server: { port: ${declared} } };\n`,
    });
    await call(dovrin, "set_setting", { key: "openBrowserOnResume", value: "false" });
    const page = await projectPage(id);
    const link = page.locator(".detail-actions").getByRole("button", { name: /^localhost:/ });
    expect(await link.textContent()).toBe(`localhost:${declared}`);
    await actionButton(page, "Resume").click();
    await expect.poll(() => link.textContent(), LONG).toBe(`localhost:${detected}`);
    await link.click();
    await vi.waitFor(() => expect(opened()).toContain(`http://localhost:${detected}`), LONG);
    // Stopped, the project is served by what it declares again.
    await actionButton(page, "Stop").click();
    await expect.poll(() => link.textContent(), LONG).toBe(`localhost:${declared}`);
    await page.close();
  });
});
