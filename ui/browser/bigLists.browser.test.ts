// Long lists drawn by the page against the real binary: a folder of 10,000
// entries in the Files tab and 1,000 agent sessions. Each waits until the
// last row is drawn and reports the worst frame on the way.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { reportWorstFrame, watchFrames } from "./frameBudget";
import { startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { callApi, openPage } from "./views";

const ENTRIES = 10_000;
// The tree shows the first 500 entries of a folder, in listing order.
const LISTED = 500;
const SESSIONS = 1_000;
const pad = (i: number) => String(i).padStart(5, "0");

let root: string;
let dovrin: Dovrin;
let browser: Browser;
let filesId: number;
let sessionsId: number;

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), "dovrin-lists-"));
  const files = join(root, "work", "files");
  mkdirSync(join(files, "many"), { recursive: true });
  for (let i = 0; i < ENTRIES; i++) writeFileSync(join(files, "many", `f-${pad(i)}.txt`), "");

  const sessions = join(root, "work", "sessions");
  mkdirSync(sessions, { recursive: true });
  const store = join(root, "home", ".claude", "projects", sessions.replace(/\//g, "-"));
  mkdirSync(store, { recursive: true });
  for (let i = 0; i < SESSIONS; i++) {
    const timestamp = new Date(Date.UTC(2024, 0, 1) + i * 60_000).toISOString();
    writeFileSync(join(store, `s-${pad(i)}.jsonl`),
      `${JSON.stringify({ sessionId: `s-${pad(i)}`, timestamp, type: "user", message: { content: `session number ${i}` } })}\n`);
  }

  [dovrin, browser] = await Promise.all([startDovrin({ root, env: { WAYLAND_DISPLAY: "" } }), startChromium()]);
  const { page } = await openPage(browser, dovrin);
  filesId = (await callApi(page, (api, path) => api.createProject({ name: "Files", localPath: path }), files)).id;
  sessionsId = (await callApi(page, (api, path) => api.createProject({ name: "Sessions", localPath: path }), sessions)).id;
  await page.close();
}, 180_000);

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
  rmSync(root, { recursive: true, force: true });
});

/** Opens `route` in a page already settled on the projects list, as a click in the page would. */
async function goWatched(route: string): Promise<{ page: Page; worst: () => Promise<number> }> {
  const { page } = await openPage(browser, dovrin);
  const worst = await watchFrames(page);
  await page.evaluate((hash) => { location.hash = hash; }, route);
  return { page, worst };
}

describe("long lists", () => {
  it("lists a folder of 10,000 entries in the Files tab, its worst frame reported", async () => {
    const { page } = await openPage(browser, dovrin, `/projects/${filesId}?tab=files`);
    await page.locator('.tree-row[data-path="many"]').waitFor();
    const worst = await watchFrames(page);
    await page.locator('.tree-row[data-path="many"]').click();
    await page.locator(`.tree-row[data-path="many/f-${pad(LISTED - 1)}.txt"]`).waitFor({ timeout: 300_000 });
    expect(await page.locator('.tree-row[data-path^="many/"]').count()).toBe(LISTED);
    reportWorstFrame("a folder of 10,000 entries opened in the Files tab", await worst());
    await page.close();
  }, 420_000);

  it("lists 1,000 agent sessions, its worst frame reported", async () => {
    const { page, worst } = await goWatched(`/projects/${sessionsId}?tab=agent-sessions`);
    await page.locator('[data-session="Claude:s-00000"]').waitFor({ timeout: 300_000 });
    expect(await page.locator(".agent-session-card").count()).toBe(SESSIONS);
    reportWorstFrame("1,000 agent sessions listed", await worst());
    await page.close();
  }, 420_000);
});
