// What a view waits for, in chromium against the real binary: a new
// project's page opens from the registration's own answer, and the launcher
// draws its frame before any answer.
// The delays themselves are benchmark figures (`make bench-ui`).
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { call, projectFolder } from "./fixtures";
import { reportDelay } from "./frameBudget";
import { hold, openPage } from "./views";

let dovrin: Dovrin;
let browser: Browser;
let root: string;
let folders = 0;

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), "dovrin-waits-"));
  [dovrin, browser] = await Promise.all([startDovrin(), startChromium()]);
  await call(dovrin, "create_project", { input: { name: "Existing", localPath: projectFolder(root, "existing") } });
});

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
  rmSync(root, { recursive: true, force: true });
});

/** Fills the manual form for a new folder and presses Register; resolves with the page's time of the press. */
async function registerByHand(page: Page): Promise<number> {
  await page.getByRole("button", { name: "Add Manually" }).click();
  const name = `New ${++folders}`;
  await page.fill("#manual-name", name);
  await page.fill("#manual-localPath", projectFolder(root, `new-${folders}`));
  const register = page.getByRole("dialog").getByRole("button", { name: "Register", exact: true });
  await register.evaluate((button) =>
    button.addEventListener(
      "click",
      () => {
        (window as unknown as { pressedAt?: number }).pressedAt = performance.now();
      },
      { capture: true },
    ),
  );
  await register.click();
  return page.waitForFunction(() => (window as unknown as { pressedAt?: number }).pressedAt).then((h) => h.jsonValue() as Promise<number>);
}

/** Notes, in the page, the time of the first frame that shows `selector`. */
function noteFirstFrame(page: Page, selector: string) {
  return page.evaluate((s) => {
    const w = window as unknown as { shownAt?: number };
    delete w.shownAt;
    const look = () => (document.querySelector(s) ? (w.shownAt = performance.now()) : requestAnimationFrame(look));
    requestAnimationFrame(look);
  }, selector);
}

const shownAt = (page: Page) =>
  page.waitForFunction(() => (window as unknown as { shownAt?: number }).shownAt).then((h) => h.jsonValue() as Promise<number>);

describe("a new project's page", () => {
  it("opens from the registration's answer while the catalogue and the project are still being read", async () => {
    const { page } = await openPage(browser, dovrin, "/projects");
    await page.getByText("Existing").waitFor();
    const release = await hold(page, ["list_projects", "get_project"]);
    await registerByHand(page);
    await page.locator(".detail-title").waitFor();
    expect(await page.locator(".detail-title").textContent()).toBe(`New ${folders}`);
    release();
    await page.close();
  });

  it("opens soon after Register, its delay after the press reported beside a card's and the call's own time", async () => {
    /** A fresh page on Projects, waiting to note the first frame of a project's page. */
    const freshProjects = async () => {
      const { page } = await openPage(browser, dovrin, "/projects");
      await page.getByText("Existing").waitFor();
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
      await noteFirstFrame(page, ".detail-title");
      return page;
    };
    // The reference: the same kind of page, drawn for the first time, from a card.
    const byCard = await freshProjects();
    const card = byCard.locator(".project-card", { hasText: "Existing" });
    await card.evaluate((el) =>
      el.addEventListener(
        "click",
        () => {
          (window as unknown as { pressedAt?: number }).pressedAt = performance.now();
        },
        { capture: true },
      ),
    );
    await card.click();
    const cardMs = (await shownAt(byCard)) - (await byCard.evaluate(() => (window as unknown as { pressedAt: number }).pressedAt));
    await byCard.close();

    const page = await freshProjects();
    let callMs = 0;
    page.on("requestfinished", (r) => {
      if (r.url().endsWith("/ipc/create_project")) callMs = r.timing().responseEnd;
    });
    const pressed = await registerByHand(page);
    const shown = await shownAt(page);
    console.log(`call\tcreate_project\t${Math.round(callMs)} ms\treference`);
    console.log(`delay\tcard → project page\t${Math.round(cardMs)} ms\treference`);
    reportDelay("register → project page", shown - pressed, 200);
    await page.close();
  });
});

describe("the launcher", () => {
  it("draws its frame before any answer", async () => {
    const page = await browser.context.newPage();
    const release = await hold(page, ["list_projects", "get_settings"]);
    await page.goto(dovrin.launcherUrl);
    await page.locator(".launcher-search").waitFor();
    expect(await page.locator(".launcher-footer").isVisible()).toBe(true);
    expect(await page.locator(".launcher-row").count()).toBe(0);
    release();
    await page.locator(".launcher-row").first().waitFor();
    await page.close();
  });

  it("shows its first frame after it loads, its delay after the load reported beside the main window's", async () => {
    const firstFrame = async (url: string, selector: string) => {
      const page = await browser.context.newPage();
      await page.addInitScript((s) => {
        const look = () =>
          document.querySelector(s) ? ((window as unknown as { shownAt?: number }).shownAt = performance.now()) : requestAnimationFrame(look);
        requestAnimationFrame(look);
      }, selector);
      await page.goto(url);
      const ms = await shownAt(page);
      await page.close();
      return ms;
    };
    const main = await firstFrame(dovrin.mainUrl, ".sidebar");
    const launcher = await firstFrame(dovrin.launcherUrl, ".launcher-search");
    console.log(`delay\tmain window's first frame after its load\t${Math.round(main)} ms\treference`);
    console.log(`delay\tlauncher's first frame after its load\t${Math.round(launcher)} ms`);
  });
});
