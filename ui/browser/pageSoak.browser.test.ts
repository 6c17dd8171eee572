// The page left open under a user clicking through it for DOVRIN_SOAK_SECONDS
// (60 by default): every two seconds the next of Projects, a project's page,
// Ports, Notes, Settings and Back, and after each round the window closed and
// opened again. The app's open descriptors, the connections held on its port
// and its resident size are sampled after the first round, every minute and
// at the end, and printed as a table; descriptors or held connections that
// grow beyond a few over the run fail it. A benchmark:
// `make bench-page-soak` sets DOVRIN_PAGE_SOAK=1, without which it is skipped.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, it } from "vitest";
import type { Page } from "playwright-core";
import { TEST_HANG_MS } from "../src/test/hang";
import { startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { sampleProcess, sampleTable, type ProcessSample } from "./processSample";
import { callApi, gitFixture, openPage } from "./views";

const SOAK_SECONDS = Number(process.env.DOVRIN_SOAK_SECONDS ?? "60");
const STEP_MS = 2_000;
const SAMPLE_EVERY_MS = 60_000;
// Room for a connection or descriptor that happens to be open at one sample
// and not at the other; a leak of one per round passes this within minutes.
const DESCRIPTOR_SLACK = 8;
const HELD_SLACK = 4;

const sidebarLink = (page: Page, name: string) => page.locator(".sidebar").getByRole("link", { name, exact: true });

/** One round of what a user does, each step waiting until its view shows. */
const steps: ((page: Page) => Promise<void>)[] = [
  async (page) => {
    await sidebarLink(page, "Projects").click();
    await page.locator("[data-view=projects] .project-card").first().waitFor();
  },
  async (page) => {
    await page.locator(".project-card").first().click();
    await page.locator(".detail-page[data-view=project-detail]").waitFor();
  },
  async (page) => {
    await sidebarLink(page, "Ports").click();
    await page.locator("[data-view=ports]").waitFor();
  },
  async (page) => {
    await sidebarLink(page, "Notes").click();
    await page.locator(".notes-page").waitFor();
  },
  async (page) => {
    await sidebarLink(page, "Settings").click();
    await page.locator(".settings-page[data-view=settings]").waitFor();
  },
  async (page) => {
    await page.goBack();
    await page.locator(".notes-page").waitFor();
  },
];

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

const held = (s: ProcessSample) => s.established + s.closeWait;

interface AppWindow {
  browser: Browser;
  page: Page;
  errors: Error[];
}

/** The main window in a chromium of its own, as the app's window is a web view of its own. */
async function openWindow(dovrin: Dovrin): Promise<AppWindow> {
  const browser = await startChromium();
  return { browser, ...(await openPage(browser, dovrin)) };
}

it.runIf(process.env.DOVRIN_PAGE_SOAK === "1")(
  "keeps its descriptors and connections flat while the page is clicked through",
  async () => {
    const fixtures = mkdtempSync(join(tmpdir(), "dovrin-soak-"));
    const dovrin = await startDovrin();
    let appWindow: AppWindow | null = null;
    try {
      const port = Number(new URL(dovrin.origin).port);
      appWindow = await openWindow(dovrin);
      const repo = gitFixture(join(fixtures, "repo"), 3);
      await callApi(appWindow.page, (api, path) => api.createProject({ name: "Repo", localPath: path, description: "soaked" }), repo);
      await appWindow.page.reload(); // the list the page read before the project was added
      await appWindow.page.waitForSelector(".sidebar");

      for (const step of steps) await step(appWindow.page);
      const began = Date.now();
      const elapsed = () => Math.round((Date.now() - began) / 1000);
      const samples = [sampleProcess(dovrin.pid, port, 0)];
      console.log(sampleTable(samples));
      const errors: Error[] = [];
      let clicks = 0;
      let reopened = 0;
      let nextSample = SAMPLE_EVERY_MS;
      while (Date.now() - began < SOAK_SECONDS * 1000) {
        await pause(STEP_MS);
        await steps[clicks % steps.length](appWindow.page);
        clicks++;
        if (Date.now() - began >= nextSample) {
          samples.push(sampleProcess(dovrin.pid, port, elapsed()));
          console.log(sampleTable(samples.slice(-1)).split("\n")[1]);
          nextSample += SAMPLE_EVERY_MS;
        }
        // Chromium keeps its connections for as long as it runs: the window
        // closed and opened again ends them from the client's side.
        if (clicks % steps.length === 0) {
          errors.push(...appWindow.errors);
          await appWindow.browser.close();
          appWindow = await openWindow(dovrin);
          reopened++;
        }
      }
      errors.push(...appWindow.errors);
      samples.push(sampleProcess(dovrin.pid, port, elapsed()));
      const [first, last] = [samples[0], samples[samples.length - 1]];
      console.log(`${clicks} clicks and ${reopened} windows closed and opened again in ${elapsed()} s\n${sampleTable(samples)}`);

      expect(last.descriptors - first.descriptors).toBeLessThanOrEqual(DESCRIPTOR_SLACK);
      expect(held(last) - held(first)).toBeLessThanOrEqual(HELD_SLACK);
      expect(errors).toEqual([]);
    } finally {
      await Promise.all([appWindow?.browser.close(), dovrin.stop()]);
      rmSync(fixtures, { recursive: true, force: true });
    }
  },
  SOAK_SECONDS * 1000 + TEST_HANG_MS,
);
