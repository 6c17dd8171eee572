// The scan and ports pages in chromium against the real `dovrin --headless`,
// with real folders and a real listening socket of the test's own.
import { spawn, type ChildProcess } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, writeFileSync, existsSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { call, projectFolder } from "./fixtures";

let dovrin: Dovrin;
let browser: Browser;
const children: ChildProcess[] = [];

beforeAll(async () => {
  [dovrin, browser] = await Promise.all([startDovrin(), startChromium()]);
});

afterAll(async () => {
  for (const c of children) if (c.exitCode === null && c.signalCode === null) c.kill("SIGKILL");
  await Promise.all([browser?.close(), dovrin?.stop()]);
});

async function openPage(route: string): Promise<Page> {
  const page = await browser.context.newPage();
  await page.goto(`${dovrin.mainUrl.replace(/#.*$/, "")}#${route}`);
  await page.waitForSelector(`[data-view=${route.slice(1)}]`);
  return page;
}

async function scan(page: Page, path: string) {
  await page.fill(".scan-path", path);
  await page.click("[data-action=scan]");
}

/** Whether a process still runs (a zombie counts as ended). */
function alive(pid: number): boolean {
  const stat = `/proc/${pid}/stat`;
  if (!existsSync(stat)) return false;
  return !/^\d+ \(.*\) Z/.test(readFileSync(stat, "utf8"));
}

describe("the scan page", () => {
  it("registers three found projects, and a second scan marks them registered", async () => {
    const base = mkdtempSync(join(tmpdir(), "dovrin-scan-"));
    for (const name of ["alpha", "beta", "gamma"]) projectFolder(base, name);
    mkdirSync(join(base, "not-a-project"));
    const page = await openPage("/scan");
    await scan(page, base);
    await page.waitForSelector(".scan-row");
    expect(await page.locator(".scan-name").allTextContents()).toEqual(["alpha", "beta", "gamma"]);
    expect(await page.locator("[data-action=register]").textContent()).toBe("Register 3 Selected");
    await page.click("[data-action=register]");
    await page.waitForSelector("[data-testid=scan-done]");
    expect(await page.locator(".scan-done-count").textContent()).toBe("Registered 3 projects");

    const projects = await call<Array<{ localPath: string }>>(dovrin, "list_projects");
    expect(projects.map((p) => p.localPath).sort()).toEqual(["alpha", "beta", "gamma"].map((n) => join(base, n)));

    await scan(page, base);
    await page.waitForSelector(".scan-row");
    expect(await page.locator(".scan-row-registered").count()).toBe(3);
    expect(await page.locator(".scan-row .badge").allTextContents()).toEqual(["Registered", "Registered", "Registered"]);
    const register = page.locator("[data-action=register]");
    expect(await register.textContent()).toBe("Register 0 Selected");
    expect(await register.isDisabled()).toBe(true);
    expect(await page.locator("text=Select All").isDisabled()).toBe(true);
    await page.close();
  });

  it("in a 1024×640 window keeps the Registered badges in view and shows each long path's end", async () => {
    const base = mkdtempSync(join(tmpdir(), "dovrin-scan-narrow-"));
    const deep = join(base, "a-rather-long-folder-name-for-every-client-project");
    for (const name of ["north-shop", "south-shop"]) projectFolder(deep, name);
    await call(dovrin, "create_project", { input: { name: "north-shop", localPath: join(deep, "north-shop") } });
    const page = await openPage("/scan");
    await page.setViewportSize({ width: 1024, height: 640 });
    await scan(page, base);
    await page.waitForSelector(".scan-row");
    const table = (await page.locator(".scan-table").boundingBox())!;
    const badge = (await page.locator(".scan-row-registered .badge").boundingBox())!;
    expect(badge.x + badge.width).toBeLessThanOrEqual(table.x + table.width);
    // The last character of every path is drawn inside its cell.
    const ends = await page.locator(".scan-path-cell").evaluateAll((cells) =>
      cells.map((cell) => {
        const text = cell.firstChild!.firstChild as Text;
        const range = document.createRange();
        range.setStart(text, text.length - 1);
        range.setEnd(text, text.length);
        const last = range.getBoundingClientRect();
        const box = cell.getBoundingClientRect();
        return cell.scrollWidth > cell.clientWidth && last.left >= box.left && last.right <= box.right + 0.5;
      }),
    );
    expect(ends).toEqual([true, true]);
    await page.close();
  });

  it("reads a typed ~ as the home folder", async () => {
    projectFolder(join(dovrin.home, "code"), "tilde-app");
    const page = await openPage("/scan");
    await scan(page, "~/code");
    await page.waitForSelector(".scan-row");
    expect(await page.locator(".scan-name").allTextContents()).toEqual(["tilde-app"]);
    await page.close();
  });

  it("lists a folder whose path is not UTF-8 as left out with the reason, and registers the others", async () => {
    const base = mkdtempSync(join(tmpdir(), "dovrin-scan-bytes-"));
    projectFolder(base, "plain");
    // "caf" and the Latin-1 byte of é: a name that is no UTF-8.
    const latin = Buffer.concat([Buffer.from(join(base, "caf")), Buffer.from([0xe9])]);
    mkdirSync(latin);
    writeFileSync(Buffer.concat([latin, Buffer.from("/package.json")]), "{}");
    const page = await openPage("/scan");
    await scan(page, base);
    await page.waitForSelector(".scan-row");
    expect(await page.locator(".scan-name").allTextContents()).toEqual(["caf\uFFFD", "plain"]);
    const leftOut = page.locator(".scan-row-left-out");
    expect(await leftOut.count()).toBe(1);
    expect(await leftOut.locator(".scan-left-out-reason").textContent()).toBe(
      "Its path is not valid UTF-8, which the catalogue cannot keep: rename the folder to add it.",
    );
    expect(await leftOut.locator("input[type=checkbox]").isDisabled()).toBe(true);
    expect(await leftOut.locator("input[type=checkbox]").isChecked()).toBe(false);
    expect(await page.locator("[data-action=register]").textContent()).toBe("Register 1 Selected");
    await page.click("[data-action=register]");
    await page.waitForSelector("[data-testid=scan-done]");
    expect(await page.locator(".scan-done-count").textContent()).toBe("Registered 1 project");
    expect(await page.locator(".scan-done .scan-error").count()).toBe(0);
    const projects = await call<Array<{ localPath: string }>>(dovrin, "list_projects");
    expect(projects.filter((p) => p.localPath.startsWith(base)).map((p) => p.localPath)).toEqual([join(base, "plain")]);
    await page.close();
  });

  it("reports the candidate that fails and counts only the others, with progress per candidate", async () => {
    const base = mkdtempSync(join(tmpdir(), "dovrin-scanfail-"));
    for (const name of ["one", "two", "three"]) projectFolder(base, name);
    const page = await openPage("/scan");
    await scan(page, base);
    await page.waitForSelector(".scan-row");
    // Registered behind the page's back: its registration now fails at the unique folder.
    const analysis = await call<Record<string, unknown>>(dovrin, "analyze_project", { path: join(base, "two") });
    await call(dovrin, "register_analyzed_project", { analysis });
    let native = "";
    await call(dovrin, "register_analyzed_project", { analysis }).catch((e: Error) => (native = e.message));
    expect(native).not.toBe("");
    await page.evaluate(() => {
      const w = window as unknown as { progress: string[] };
      w.progress = [];
      new MutationObserver(() => {
        const text = document.querySelector(".scan-progress")?.textContent;
        if (text && w.progress.at(-1) !== text) w.progress.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await page.click("[data-action=register]");
    await page.waitForSelector("[data-testid=scan-done]");
    expect(await page.locator(".scan-done-count").textContent()).toBe("Registered 2 projects");
    expect(await page.locator(".scan-done .scan-error").allTextContents()).toEqual([`two: ${native}`]);
    const seen = await page.evaluate(() => (window as unknown as { progress: string[] }).progress);
    // In the scan's path order; a step may pass between two observations, the last one is seen.
    expect(seen.at(-1)).toBe("Registering 3/3: two");
    for (const text of seen) expect(["Registering 1/3: one", "Registering 2/3: three", "Registering 3/3: two"]).toContain(text);
    await page.close();
  });

  it("shows the native error for a root that is missing, a file or unreadable, and stays usable", async () => {
    const base = mkdtempSync(join(tmpdir(), "dovrin-badroot-"));
    const file = join(base, "file.txt");
    writeFileSync(file, "x");
    const locked = join(base, "locked");
    mkdirSync(locked);
    projectFolder(locked, "inside");
    chmodSync(locked, 0o000);
    const page = await openPage("/scan");
    for (const root of [join(base, "missing"), file, locked]) {
      let native = "";
      await call(dovrin, "scan_directory", { basePath: root, maxDepth: 3 }).catch((e: Error) => (native = e.message));
      await scan(page, root);
      if (native) {
        await expect.poll(() => page.locator(".scan-error").textContent()).toBe(`Scan error: ${native}`);
        expect(await page.locator(".scan-row").count()).toBe(0);
      } else {
        // As root the folder is readable all the same: a normal scan.
        await page.waitForSelector(".scan-row, .empty-state");
      }
    }
    expect(`Scan error: ${await call(dovrin, "scan_directory", { basePath: join(base, "missing") }).catch((e: Error) => e.message)}`).toBe(
      `Scan error: Directory does not exist: ${join(base, "missing")}`,
    );
    chmodSync(locked, 0o755);
    // Still usable: a good root scans.
    await scan(page, locked);
    await page.waitForSelector(".scan-row");
    expect(await page.locator(".scan-error").count()).toBe(0);
    await page.close();
  });

  it("scans 5,000 folders with the page answering and the scan shown as running", async () => {
    const base = mkdtempSync(join(tmpdir(), "dovrin-bigscan-"));
    for (let g = 0; g < 50; ++g) {
      for (let i = 0; i < 100; ++i) {
        const dir = join(base, `group${g}`, `folder${i}`);
        mkdirSync(dir, { recursive: true });
        if (i % 10 === 0) writeFileSync(join(dir, "package.json"), "{}");
      }
    }
    const page = await openPage("/scan");
    await page.fill(".scan-path", base);
    // Notes whether the busy button ever showed its spinner, however short the scan.
    await page.evaluate(() => {
      const w = window as unknown as { sawSpinner: boolean };
      w.sawSpinner = false;
      new MutationObserver(() => {
        if (document.querySelector("[data-action=scan] .spinner")) w.sawSpinner = true;
      }).observe(document.body, { subtree: true, childList: true });
    });
    await page.click("[data-action=scan]");
    // While the scan runs the page still takes input.
    await page.locator(".scan-path").press("End");
    expect(await page.evaluate(() => document.title)).toBe("Dovrin");
    await page.waitForSelector(".scan-row");
    expect(await page.evaluate(() => (window as unknown as { sawSpinner: boolean }).sawSpinner)).toBe(true);
    expect(await page.locator(".scan-found").textContent()).toBe("500 found");
    expect(await page.locator(".scan-row").count()).toBe(500);
    expect(await page.locator("[data-action=scan]").isDisabled()).toBe(false);
    await page.close();
  });
});

/** A node child in `cwd` in its own process group, listening on a free port; its port. */
async function listener(cwd: string): Promise<{ child: ChildProcess; port: number }> {
  const child = spawn(process.execPath, ["-e", "const s=require('net').createServer().listen(0,'127.0.0.1',()=>console.log(s.address().port))"], {
    cwd,
    detached: true,
    stdio: ["ignore", "pipe", "ignore"],
  });
  children.push(child);
  const port = await new Promise<number>((resolve, reject) => {
    child.once("exit", () => reject(new Error("the listener ended")));
    createInterface({ input: child.stdout! }).once("line", (line) => resolve(Number(line)));
  });
  return { child, port };
}

describe("the ports page", () => {
  it("shows a listening port with its project and ends only that process from the page", async () => {
    const base = mkdtempSync(join(tmpdir(), "dovrin-ports-"));
    const folder = projectFolder(base, "served");
    const { child, port } = await listener(folder);
    const bystander = spawn(process.execPath, ["-e", "setInterval(()=>{},1000)"], { cwd: folder, detached: true, stdio: "ignore" });
    children.push(bystander);
    const analysis = await call<Record<string, unknown>>(dovrin, "analyze_project", { path: folder });
    await call(dovrin, "register_analyzed_project", { analysis: { ...analysis, ports: [port] } });

    const page = await openPage("/ports");
    const row = page.locator(`.ports-row[data-port="${port}"]`);
    await expect.poll(() => row.locator("[data-status]").getAttribute("data-status")).toBe("running");
    expect(await row.locator(".ports-project").textContent()).toBe("served");
    expect(await row.locator(".ports-status, [data-status]").textContent()).toBe("Running");
    expect(await row.locator(".ports-pid").textContent()).toBe(String(child.pid));

    await row.locator("[data-action=stop]").click();
    await page.waitForSelector("[role=alertdialog]");
    expect(await page.locator(".confirm-message").textContent()).toBe(
      `Stop PID ${child.pid} (${await row.locator(".ports-process").textContent()})?`,
    );
    await page.click("[role=alertdialog] >> text=OK");
    await expect.poll(() => alive(child.pid!)).toBe(false);
    await expect.poll(() => row.locator("[data-status]").getAttribute("data-status")).toBe("free");
    expect(alive(bystander.pid!)).toBe(true);
    expect(alive(process.pid)).toBe(true);
    await page.close();
  });

  it("sends nothing when the stop question is cancelled", async () => {
    const base = mkdtempSync(join(tmpdir(), "dovrin-ports-"));
    const folder = projectFolder(base, "kept");
    const { child, port } = await listener(folder);
    const analysis = await call<Record<string, unknown>>(dovrin, "analyze_project", { path: folder });
    await call(dovrin, "register_analyzed_project", { analysis: { ...analysis, ports: [port] } });
    const page = await openPage("/ports");
    const kills: string[] = [];
    page.on("request", (r) => r.url().includes("kill_process_by_pid") && kills.push(r.url()));
    const row = page.locator(`.ports-row[data-port="${port}"]`);
    await expect.poll(() => row.locator("[data-status]").getAttribute("data-status")).toBe("running");
    await row.locator("[data-action=stop]").click();
    await page.click("[role=alertdialog] >> text=Cancel");
    await expect.poll(() => page.locator("[role=alertdialog]").count()).toBe(0);
    expect(kills).toEqual([]);
    expect(alive(child.pid!)).toBe(true);
    await page.close();
  });
});
