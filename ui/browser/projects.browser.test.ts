import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { reportWorstFrame } from "./frameBudget";
import { callApi, gitFixture, openPage } from "./views";

let dovrin: Dovrin;
let browser: Browser;
let fixtures: string;
let pickedFolder: string;

beforeAll(async () => {
  fixtures = mkdtempSync(join(tmpdir(), "dovrin-projects-"));
  pickedFolder = join(fixtures, "picked-app");
  mkdirSync(pickedFolder);
  writeFileSync(join(pickedFolder, "package.json"), JSON.stringify({ name: "picked-app", scripts: { dev: "vite --port 5173" } }));
  [dovrin, browser] = await Promise.all([startDovrin({ dialogPick: pickedFolder }), startChromium()]);
});

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
  rmSync(fixtures, { recursive: true, force: true });
});

const cardNames = (page: Page) => page.locator(".project-card .project-name").allTextContents();
const shownIds = (page: Page, selector = ".project-card") =>
  page.locator(selector).evaluateAll((cards) => cards.map((c) => Number((c as HTMLElement).dataset.projectId)));

/** Waits until the drawn cards or rows are exactly `ids`, in that order. */
async function waitForIds(page: Page, ids: number[], selector = ".project-card") {
  await page
    .waitForFunction(([want, sel]) => [...document.querySelectorAll<HTMLElement>(sel)].map((c) => c.dataset.projectId).join() === want, [
      ids.join(),
      selector,
    ] as const)
    .catch(() => undefined);
  expect(await shownIds(page, selector)).toEqual(ids);
}

/** Waits until the drawn cards or rows are the start of `ids` (only those in view are drawn). */
async function waitForStart(page: Page, ids: number[], selector = ".project-card") {
  await page
    .waitForFunction(
      ([want, sel]) => {
        const shown = [...document.querySelectorAll<HTMLElement>(sel)].map((c) => c.dataset.projectId).join();
        return shown.length > 0 && shown.split(",").length >= 6 && `${want},`.startsWith(`${shown},`);
      },
      [ids.join(), selector] as const,
    )
    .catch(() => undefined);
  const shown = await shownIds(page, selector);
  expect(shown.length).toBeGreaterThanOrEqual(6);
  expect(shown.length).toBeLessThan(100);
  expect(shown).toEqual(ids.slice(0, shown.length));
}

describe("adding projects", () => {
  it("refuses a blank name with the form's text, keeps what was typed and stores nothing", async () => {
    const { page, errors } = await openPage(browser, dovrin);
    const before = await callApi(page, (api) => api.listProjects(), null);
    await page.getByRole("button", { name: "Add Manually" }).click();
    await page.fill("#manual-name", "   ");
    await page.fill("#manual-localPath", "/tmp/somewhere");
    await page.fill("#manual-description", "typed by hand");
    await page.getByRole("button", { name: "Register", exact: true }).click();
    await page.getByText("Name and local path are required.").waitFor();
    expect(await page.inputValue("#manual-localPath")).toBe("/tmp/somewhere");
    expect(await page.inputValue("#manual-description")).toBe("typed by hand");
    expect(await callApi(page, (api) => api.listProjects(), null)).toEqual(before);
    expect(errors).toEqual([]);
    await page.close();
  });

  it("opens the form from ?add=manual and drops the query from the address", async () => {
    const { page } = await openPage(browser, dovrin, "/projects?add=manual");
    await page.getByText("Add Project Manually").waitFor();
    await page.waitForFunction(() => location.hash === "#/projects");
    await page.close();
  });

  it("opens a repository registered by hand as a repository from its first drawing", async () => {
    const repo = gitFixture(join(fixtures, "manual-repo"), 1);
    const { page } = await openPage(browser, dovrin);
    await page.getByRole("button", { name: "Add Manually" }).click();
    await page.fill("#manual-name", "Manual repo");
    await page.fill("#manual-localPath", repo);
    // Every text the page ever shows from here on.
    await page.evaluate(() => {
      const w = window as unknown as { shown: string[] };
      w.shown = [];
      new MutationObserver(() => w.shown.push(document.body.innerText)).observe(document.body, {
        subtree: true,
        childList: true,
        characterData: true,
      });
    });
    await page.getByRole("dialog").getByRole("button", { name: "Register", exact: true }).click();
    await page.locator(".detail-title", { hasText: "Manual repo" }).waitFor();
    await page.locator(".detail-actions").waitFor();
    const shown = await page.evaluate(() => (window as unknown as { shown: string[] }).shown);
    expect(shown.filter((text) => text.includes("Not a Git repository"))).toEqual([]);
    await page.close();
  });

  it("analyses a picked folder, registers it under the analysed name when the name is cleared, and refuses it twice", async () => {
    const { page } = await openPage(browser, dovrin);
    await page.getByRole("button", { name: "Add Folder" }).click();
    await page.getByText("Folder Analysis Results").waitFor();
    expect(await page.inputValue("#analysis-name")).toBe("picked-app");
    await page.getByText("Detected Start Commands").waitFor();
    expect(await page.locator(".analysis-command").allTextContents()).toContainEqual(expect.stringContaining("dev"));
    await page.fill("#analysis-name", "  ");
    await page.getByRole("dialog").getByRole("button", { name: "Register", exact: true }).click();
    await page.waitForFunction(() => /^#\/projects\/\d+$/.test(location.hash));
    const id = Number(new URL(page.url()).hash.split("/")[2]);
    expect((await callApi(page, (api, i) => api.getProject(i), id)).name).toBe("picked-app");

    await page.goto(page.url().replace(/#.*/, "#/projects"));
    await page.getByRole("button", { name: "Add Folder" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Register", exact: true }).click();
    const error = page.getByRole("dialog").getByRole("alert");
    await error.waitFor();
    expect(await error.textContent()).toMatch(/^Registration error: ./);
    await page.close();
  });
});

describe("a catalogue of 1,000 projects", () => {
  let ids: number[];

  beforeAll(async () => {
    const { page } = await openPage(browser, dovrin, "/settings");
    ids = await callApi(
      page,
      async (api, _none, invoke) => {
        const made: number[] = [];
        const pad = (n: number) => String(n).padStart(4, "0");
        for (let start = 0; start < 1000; start += 25) {
          const batch = [];
          for (let n = start; n < start + 25; n++) {
            batch.push(api.createProject({ name: `Project ${pad(n)}`, localPath: `/catalogue/dir-${pad(n)}`, description: `Number ${n}` }));
          }
          for (const p of await Promise.all(batch)) made.push(p.id);
        }
        for (let n = 0; n < 1000; n += 100) await api.addProjectTag(made[n], "hundred");
        await api.setProjectFavorite(made[500], true);
        await invoke("touch_last_worked", { id: made[900] });
        return made;
      },
      null,
    );
    await page.close();
  });

  it("is drawn and searched by name, path and tag in the page's order, its worst frame reported", async () => {
    const { page: setup } = await openPage(browser, dovrin, "/settings");
    await callApi(setup, (api) => api.setSetting("projectListView", "grid"), null);
    await setup.close();
    const { page } = await openPage(browser, dovrin, "/settings");
    // Favourite first, then the one worked on, then the rest in the catalogue's order.
    const listed = await callApi(page, (api) => api.listProjects(), null);
    expect(listed.filter((p) => p.localPath.startsWith("/catalogue/"))).toHaveLength(1000);
    const expected = [ids[500], ids[900], ...listed.map((p) => p.id).filter((id) => id !== ids[500] && id !== ids[900])];

    // The longest wait for a frame from here on: a long task, or the script and
    // rendering of a long animation frame. Headless chromium draws on demand, so
    // one animation-frame entry may span many short tasks that kept no frame waiting.
    await page.evaluate(() => {
      const w = window as unknown as { worst: number };
      w.worst = 0;
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) w.worst = Math.max(w.worst, e.duration);
      }).observe({ type: "longtask" });
      new PerformanceObserver((list) => {
        for (const e of list.getEntries() as unknown as Array<PerformanceEntry & { renderStart: number; scripts: Array<{ duration: number }> }>) {
          const render = e.renderStart > 0 ? e.startTime + e.duration - e.renderStart : 0;
          w.worst = Math.max(w.worst, render + Math.max(0, ...e.scripts.map((script) => script.duration)));
        }
      }).observe({ type: "long-animation-frame" });
    });
    await page.getByRole("link", { name: "Projects" }).click();
    await waitForStart(page, expected);
    // The end of the list, scrolled to.
    await page.locator(".projects-scroll").evaluate((el) => (el.scrollTop = el.scrollHeight));
    await page.waitForFunction(
      (last) => [...document.querySelectorAll<HTMLElement>(".project-card")].at(-1)?.dataset.projectId === String(last),
      expected.at(-1)!,
    );
    const tail = await shownIds(page);
    expect(tail).toEqual(expected.slice(expected.length - tail.length));
    await page.locator(".projects-scroll").evaluate((el) => (el.scrollTop = 0));

    const search = page.getByRole("searchbox");
    await search.fill("project 0777");
    await waitForIds(page, [ids[777]]);
    expect(await cardNames(page)).toEqual(["Project 0777"]);
    await search.fill("dir-012");
    const inTwelves = new Set(ids.slice(120, 130));
    await waitForIds(
      page,
      expected.filter((id) => inTwelves.has(id)),
    );
    await search.fill("");
    await page.getByRole("button", { name: "#hundred" }).click();
    const hundreds = new Set(ids.filter((_, n) => n % 100 === 0));
    await waitForIds(
      page,
      expected.filter((id) => hundreds.has(id)),
    );
    await page.getByRole("button", { name: "Clear" }).click();
    await waitForStart(page, expected);
    await page.getByRole("button", { name: "List view" }).click();
    await waitForStart(page, expected, ".project-row");

    const worst = await page.evaluate(() => (window as unknown as { worst: number }).worst);
    reportWorstFrame("1,000 projects drawn and searched", worst);
    // The view shows at once; the choice is stored on its own time.
    await expect.poll(async () => (await callApi(page, (api) => api.getSettings(), null)).projectListView).toBe("list");
    await page.close();
  });
});

describe("resume from the list", () => {
  it("shows the resume result's message in the page banner", async () => {
    const { page } = await openPage(browser, dovrin, "/projects");
    const missing = join(fixtures, "vanished");
    await callApi(page, (api, path) => api.createProject({ name: "Vanished", localPath: path, description: "" }), missing);
    await page.reload();
    await page.getByRole("searchbox").fill("Vanished");
    // Cards or rows, whichever view the stored setting brings back.
    const item = page.locator(".project-card, .project-row", { hasText: "Vanished" });
    await item.getByRole("button", { name: "Resume", exact: true }).click();
    const banner = page.locator(".page-banner");
    await banner.waitFor();
    expect(await banner.getAttribute("class")).toContain("page-banner-error");
    expect(await banner.textContent()).toBe(`Folder: ${missing} not found`);
    await page.close();
  });
});

describe("badges that do not fit", () => {
  it("are counted in a +N badge that names them, on the card and in the row", async () => {
    // Listed by name, as the project's tags are.
    const tags = ["customer-portal", "design-system", "experimental", "frontend", "monorepo", "typescript"];
    const { page: setup } = await openPage(browser, dovrin, "/settings");
    await callApi(
      setup,
      async (api, names) => {
        const made = await api.createProject({ name: "Tagged", localPath: "/catalogue/tagged", description: "" });
        for (const name of names) await api.addProjectTag(made.id, name);
        await api.setSetting("projectListView", "grid");
      },
      tags,
    );
    await setup.close();
    const { page } = await openPage(browser, dovrin, "/projects");
    await page.getByRole("searchbox").fill("Tagged");

    // The card's one line of badges, then the row's Tags cell.
    for (const [item, line, nth] of [
      [".project-card", ".project-badges", 0],
      [".project-row", ".project-cell-badges", 1],
    ] as const) {
      if (item === ".project-row") await page.getByRole("button", { name: "List view" }).click();
      const badges = page.locator(item, { hasText: "Tagged" }).locator(line).nth(nth);
      const more = badges.locator(".badge.tone-muted");
      await expect.poll(() => more.isVisible()).toBe(true);
      const hidden = (await more.getAttribute("title"))!.split(", ");
      const shown = await badges.locator(".badge-line-item:not(.badge-line-out) .badge").allTextContents();
      // Every tag is either drawn or named by the count, in their order, and the count says how many.
      expect([...shown, ...hidden].filter((t) => t.startsWith("#"))).toEqual(tags.map((t) => `#${t}`));
      expect(await more.textContent()).toBe(`+${hidden.length}`);
      // Whatever is drawn lies inside the line.
      const box = (await badges.boundingBox())!;
      for (const badge of await badges.locator(".badge-line-item:not(.badge-line-out), .badge.tone-muted").all()) {
        const b = (await badge.boundingBox())!;
        expect(b.x + b.width).toBeLessThanOrEqual(box.x + box.width + 0.5);
        expect(b.y).toBeGreaterThanOrEqual(box.y - 0.5);
      }
    }
    await page.close();
  });
});

describe("a 1024×640 window", () => {
  it("keeps each row's Resume inside the row, and a long name gives way after its git badge", async () => {
    const name = "社内向け在庫管理システムのフロントエンドアプリケーション";
    const { page: setup } = await openPage(browser, dovrin, "/settings");
    await callApi(
      setup,
      async (api, n) => {
        await api.createProject({ name: n, localPath: "/catalogue/inventory", description: "" });
        await api.setSetting("projectListView", "list");
      },
      name,
    );
    await setup.close();
    const { page } = await openPage(browser, dovrin, "/projects");
    await page.setViewportSize({ width: 1024, height: 640 });
    await page.getByRole("searchbox").fill("/catalogue/inventory");
    const row = page.locator(".project-row", { hasText: name });
    await row.waitFor();
    const rowBox = (await row.boundingBox())!;
    const resume = (await row.getByRole("button", { name: "Resume" }).boundingBox())!;
    expect(resume.x + resume.width).toBeLessThanOrEqual(rowBox.x + rowBox.width);
    const cut = await row.locator(".project-row-title").evaluate((title) => {
      const [nameBox, badge] = [title.querySelector<HTMLElement>(".project-name")!, title.querySelector<HTMLElement>(".badge")!];
      return { nameCut: nameBox.scrollWidth > nameBox.clientWidth, badgeCut: badge.scrollWidth > badge.clientWidth };
    });
    expect(cut).toEqual({ nameCut: true, badgeCut: true });
    await page.close();
  });
});
