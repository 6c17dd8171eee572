// axe-core over every route of the page, for the two theme test files: a
// catalogue with something on every route, the routes, and one run of axe
// that gives the serious and critical violations as readable lines.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { freePort, recordingUrlOpener, startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { call, pdfFixture, projectFolder } from "./fixtures";
import { describeStates, stateProjects, stopRuns, type StateProjects } from "./axeStates";
import { gitFixture } from "./views";
import { HANG_MS } from "../src/test/hang";

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

export const PROJECT_TABS = [
  "overview",
  "files",
  "readme",
  "ai-config",
  "agent-sessions",
  "terminal",
  "launch",
  "commands",
  "docker",
  "deploy",
  "git",
  "sessions",
  "env",
  "notes",
];

/** Projects that light up the badges, tables, trees, notes and agent views of every route. */
export async function catalogue(dovrin: Dovrin, root: string): Promise<number> {
  const write = (path: string, text: string) => {
    mkdirSync(join(path, ".."), { recursive: true });
    writeFileSync(path, text);
  };
  // A git repository without a remote: the warning badges.
  const shop = gitFixture(join(root, "shop"), 2);
  write(join(shop, "package.json"), JSON.stringify({ name: "shop", scripts: { dev: "vite" }, dependencies: { react: "19", vite: "7" } }));
  write(join(shop, "README.md"), "# Shop\n\nA **storefront**.\n\n- [x] done\n- [ ] open\n");
  write(join(shop, ".env"), "API_KEY=1\n");
  write(join(shop, "src", "main.ts"), "export const x = 1;\n");
  // Previews longer than their pane: scrolling regions.
  write(join(shop, "notes.txt"), Array.from({ length: 300 }, (_, i) => `line ${i + 1}`).join("\n"));
  writeFileSync(join(shop, "doc.pdf"), pdfFixture(3));
  write(join(shop, ".claude", "settings.json"), '{"permissions": {"allow": []}}\n');
  write(join(shop, "docker-compose.yml"), "services:\n  db:\n    image: postgres\n");
  write(
    join(root, "home", ".claude", "projects", shop.replace(/\//g, "-"), "one.jsonl"),
    `${JSON.stringify({ sessionId: "s1", timestamp: "2024-05-01T10:00:00Z", type: "user", message: { content: "fix the build" } })}\n`,
  );
  // Its declared ports are ones no process holds, whatever else the machine runs.
  const analysis = { ...(await call<{ ports: number[] }>(dovrin, "analyze_project", { path: shop })), ports: [await freePort()] };
  const id = (await call<{ id: number }>(dovrin, "register_analyzed_project", { analysis })).id;
  await call(dovrin, "add_project_tag", { projectId: id, name: "web" });
  await call(dovrin, "create_project_note", { projectId: id, title: "Plan", body: "- [ ] write tests\n- [x] ship\n", noteType: "idea" });
  await call(dovrin, "create_project_note", { projectId: id, title: "Crash", body: "On **start**.", noteType: "bug" });
  await call(dovrin, "create_deployment", {
    projectId: id,
    input: { provider: "vercel", productionUrl: "https://shop.example.com", stagingUrl: "", dashboardUrl: "", deployCommand: "", notes: "" },
  });
  // Not a repository; and an inactive one.
  // Its "dev" command fails at once: a finished run for the drawer.
  const plainAnalysis = await call<{ name: string }>(dovrin, "analyze_project", { path: projectFolder(root, "plain") });
  const plain = await call<{ id: number }>(dovrin, "register_analyzed_project", { analysis: { ...plainAnalysis, name: "Plain" } });
  await call(dovrin, "set_project_favorite", { id: plain.id, isFavorite: true });
  // A tag the first project lacks: its tag editor suggests it.
  await call(dovrin, "add_project_tag", { projectId: plain.id, name: "api" });
  const old = await call<{ id: number }>(dovrin, "create_project", { input: { name: "Old", localPath: projectFolder(root, "old") } });
  await call(dovrin, "set_project_status", { id: old.id, status: "inactive" });
  return id;
}

export const MAIN_ROUTES = ["/projects", "/dashboard", "/notes", "/scan", "/ports", "/ai-config", "/settings", "/no-such-page"];

export function routes(projectId: number): string[] {
  return [...MAIN_ROUTES, ...PROJECT_TABS.map((tab) => `/projects/${projectId}?tab=${tab}`)];
}

/** Counts the page's calls to the native side that have not been answered. */
export function watchCalls(page: Page): () => number {
  let pending = 0;
  const ipc = (url: string) => new URL(url).pathname.startsWith("/ipc/");
  page.on("request", (r) => ipc(r.url()) && pending++);
  page.on("requestfinished", (r) => ipc(r.url()) && pending--);
  page.on("requestfailed", (r) => ipc(r.url()) && pending--);
  return () => pending;
}

/** Waits until the view has its answers and no spinner turns. */
export async function settle(page: Page, pendingCalls: () => number) {
  // Behind an open question a spinner waits for its answer (a resume asking
  // about a busy port), which comes only once the test gives it.
  const spinners = () =>
    page.evaluate(() => {
      const question = [...document.querySelectorAll('[aria-modal="true"]')].at(-1);
      return (question ?? document).querySelectorAll(".spinner").length;
    });
  // A control fading in as it becomes enabled shows colours between its two
  // looks: it is looked at once the fade has ended.
  const fading = () => page.evaluate(() => document.getAnimations().filter((a) => a instanceof CSSTransition && a.playState === "running").length);
  // A view that never settles fails, saying what it still waits for.
  const deadline = Date.now() + HANG_MS;
  for (let calm = 0; calm < 3;) {
    const [calls, turning, fades] = [pendingCalls(), await spinners(), await fading()];
    if (Date.now() > deadline) {
      throw new Error(`the view did not settle: ${calls} calls unanswered, ${turning} spinners turning, ${fades} transitions running`);
    }
    calm = calls === 0 && turning === 0 && fades === 0 ? calm + 1 : 0;
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  }
}

/** Whether the element scrolls: axe asks only such regions to be reachable by keyboard. */
const scrolls = (page: Page, selector: string) =>
  page
    .locator(selector)
    .first()
    .evaluate((el) => el.scrollHeight > el.clientHeight);

/** Runs axe over the document; each serious or critical violation as one line naming its elements. */
export async function seriousViolations(page: Page): Promise<string[]> {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ content: axeSource });
  return page.evaluate(async () => {
    type Result = { id: string; impact: string; help: string; nodes: Array<{ target: string[]; failureSummary?: string }> };
    const axe = (window as unknown as { axe: { run: (context: Document) => Promise<{ violations: Result[] }> } }).axe;
    const { violations } = await axe.run(document);
    return violations
      .filter((v) => v.impact === "serious" || v.impact === "critical")
      .map(
        (v) =>
          `${v.impact} ${v.id} (${v.help}): ${v.nodes.map((n) => `${n.target.join(" ")} ${n.failureSummary?.split("\n")[1]?.trim() ?? ""}`).join("; ")}`,
      );
  });
}

/** The tests of one theme: every route of the main window, and the launcher in the same appearance. */
export function describeAxe(theme: "light" | "dark") {
  let dovrin: Dovrin;
  let browser: Browser;
  let root: string;
  let projectId: number;
  let states: StateProjects;

  beforeAll(async () => {
    root = mkdtempSync(join(tmpdir(), `dovrin-axe-${theme}-`));
    // The URLs a resume opens are recorded, and no editor is started.
    const opener = recordingUrlOpener(root);
    [dovrin, browser] = await Promise.all([startDovrin({ root, env: { PATH: `${opener.bin}:${process.env.PATH}` } }), startChromium()]);
    projectId = await catalogue(dovrin, root);
    states = await stateProjects(dovrin, root);
    await call(dovrin, "set_setting", { key: "theme", value: theme });
    await call(dovrin, "set_setting", { key: "openEditorOnResume", value: "false" });
  });

  afterAll(async () => {
    states?.release();
    try {
      // The app leaves its runs going when it ends.
      if (dovrin) await stopRuns(dovrin);
    } finally {
      await Promise.all([browser?.close(), dovrin?.stop()]);
      rmSync(root, { recursive: true, force: true });
    }
  });

  // One test a route, on one page of the main window: each has the whole
  // timeout to itself, and a failure names its route.
  let page: Page;
  let pending: () => number;
  const go = (route: string) => page.evaluate((r) => (window.location.hash = `#${r}`), route);
  const violationsNow = async () => {
    await settle(page, pending);
    return seriousViolations(page);
  };

  beforeAll(async () => {
    page = await browser.context.newPage();
    pending = watchCalls(page);
    await page.goto(`${dovrin.mainUrl.split("#")[0]}#/projects`);
    await page.waitForFunction((t) => document.documentElement.getAttribute("data-theme") === t, theme);
  });

  afterAll(async () => {
    await page?.close();
  });

  for (const route of MAIN_ROUTES) {
    it(`finds no serious or critical violation on ${route} in the ${theme} theme`, async () => {
      await go(route);
      expect(await violationsNow()).toEqual([]);
    });
  }
  for (const tab of PROJECT_TABS) {
    it(`finds no serious or critical violation on a project's ${tab} tab in the ${theme} theme`, async () => {
      await go(`/projects/${projectId}?tab=${tab}`);
      expect(await violationsNow()).toEqual([]);
    });
  }

  // States a route reaches only when used: scan results with registered
  // folders, a finished run in the open drawer, a modal, a question.
  it(`finds none in the states reached by use in the ${theme} theme`, async () => {
    const found: Record<string, string[]> = {};
    const check = async (name: string) => {
      const violations = await violationsNow();
      if (violations.length > 0) found[name] = violations;
    };
    await go("/scan");
    await page.locator(".scan-path").fill(root);
    await page.getByRole("button", { name: "Scan", exact: true }).click();
    await page.locator(".scan-row-registered").first().waitFor();
    await check("scan results");
    await go("/projects");
    await page.locator(".project-card", { hasText: "Plain" }).getByRole("button", { name: "Resume" }).click();
    await page.locator(".run-log-drawer .run-status-failed").waitFor();
    await check("the run-log drawer");
    await page.getByRole("button", { name: "Add Manually" }).click();
    await check("a modal");
    await page.keyboard.press("Escape");
    await go(`/projects/${projectId}?tab=notes`);
    await page.locator(".note-card .note-delete").first().click();
    await page.getByRole("alertdialog").waitFor();
    await check("a question");
    await page.keyboard.press("Escape");
    await go(`/projects/${projectId}?tab=overview`);
    await page.locator(".tag-add").click();
    await page.locator(".tag-suggestion", { hasText: "api" }).waitFor();
    await check("tag suggestions");
    await page.keyboard.press("Escape");
    await go(`/projects/${projectId}?tab=files`);
    await page.locator('.tree-row[data-path="notes.txt"]').click();
    await expect.poll(() => scrolls(page, ".preview-body")).toBe(true);
    await check("a text preview");
    await page.locator('.tree-row[data-path="doc.pdf"]').click();
    await page.locator(".pdf-page[data-rendered]").first().waitFor();
    await expect.poll(() => scrolls(page, ".pdf-column")).toBe(true);
    // A page is drawn once it nears the view; until then its spinner turns.
    await page.locator(".pdf-column").evaluate((el) => (el.scrollTop = el.scrollHeight));
    await expect.poll(() => page.locator(".pdf-page:not([data-rendered])").count()).toBe(0);
    await check("a PDF preview");
    expect(found).toEqual({});
  });

  describeStates(theme, { page: () => page, go, violationsNow }, () => states);

  it(`finds none in the launcher under a ${theme} system appearance`, async () => {
    const page = await browser.context.newPage();
    const pending = watchCalls(page);
    await page.emulateMedia({ colorScheme: theme });
    await page.setViewportSize({ width: 720, height: 520 });
    // More projects than the list shows at once.
    for (let i = 1; i <= 12; i++)
      await call(dovrin, "create_project", { input: { name: `Extra ${i}`, localPath: projectFolder(root, `extra-${i}`) } });
    await page.goto(dovrin.launcherUrl);
    await page.locator(".launcher-row").first().waitFor();
    await expect.poll(() => scrolls(page, ".launcher-list")).toBe(true);
    await settle(page, pending);
    expect(await seriousViolations(page)).toEqual([]);
    await page.close();
  });
}
