// The launcher page in chromium against the real `dovrin --headless`: the
// list's limit and order, filtering, the keys, the actions it sends and what
// its footer says opens it.
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { call, projectFolder } from "./fixtures";
import { ja } from "../src/i18n/ja";

interface Project {
  id: number;
  name: string;
  status: string;
}

let dovrin: Dovrin;
let browser: Browser;
let expectedOrder: number[];
let listedNames: string[];

beforeAll(async () => {
  // As GNOME's session tells its programs; headless, no panel shows the tray.
  [dovrin, browser] = await Promise.all([startDovrin({ env: { XDG_CURRENT_DESKTOP: "GNOME" } }), startChromium()]);
  const root = mkdtempSync(join(tmpdir(), "dovrin-launcher-"));
  const ids: number[] = [];
  for (let i = 1; i <= 21; ++i) {
    const name = `Project ${String(i).padStart(2, "0")}`;
    const p = await call<Project>(dovrin, "create_project", { input: { name, localPath: projectFolder(root, `p${i}`) } });
    ids.push(p.id);
  }
  // A favourite leads, a project worked on comes next, an inactive one never shows.
  await call(dovrin, "set_project_favorite", { id: ids[19], isFavorite: true });
  await call(dovrin, "start_work_session", { projectId: ids[4] });
  await call(dovrin, "set_project_status", { id: ids[20], status: "inactive" });
  await call(dovrin, "update_project", {
    id: ids[6],
    input: { name: "Billing", description: "", localPath: join(root, "p7"), githubUrl: "", productionUrl: "", stagingUrl: "", adminUrl: "" },
  });
  const listed = await call<Project[]>(dovrin, "list_projects");
  listedNames = listed.map((p) => p.name);
  expectedOrder = listed
    .filter((p) => p.status !== "inactive")
    .slice(0, 12)
    .map((p) => p.id);
  // Times have whole seconds, so only the favourite's place is certain here.
  expect(expectedOrder[0]).toBe(ids[19]);
});

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
});

async function openLauncher(): Promise<{ page: Page; ipc: string[] }> {
  const page = await browser.context.newPage();
  const ipc: string[] = [];
  page.on("request", (r) => {
    const path = decodeURIComponent(new URL(r.url()).pathname);
    if (path.startsWith("/ipc/") && !path.startsWith("/ipc/plugin:")) ipc.push(`${path.slice(5)} ${r.postData() ?? ""}`.trim());
  });
  await page.setViewportSize({ width: 720, height: 520 });
  await page.goto(dovrin.launcherUrl);
  await page.waitForSelector(".launcher-row");
  return { page, ipc };
}

const rowIds = (page: Page) => page.locator(".launcher-row").evaluateAll((rows) => rows.map((r) => Number(r.getAttribute("data-project-id"))));
const selectedName = (page: Page) => page.locator(".launcher-row-selected .launcher-row-name").textContent();

describe("the launcher", () => {
  it("lists the first 12 active projects in the store's order, with the search field focused", async () => {
    const { page } = await openLauncher();
    expect(await rowIds(page)).toEqual(expectedOrder);
    await expect.poll(() => page.evaluate(() => document.activeElement?.className)).toBe("launcher-search");
    expect(await page.locator(".launcher-row").first().getAttribute("aria-selected")).toBe("true");
    await page.close();
  });

  it("rings its focused search field", async () => {
    const { page } = await openLauncher();
    const search = page.locator(".launcher-search");
    const ring = () =>
      search.evaluate((el) => {
        const style = getComputedStyle(el);
        return document.activeElement === el && style.outlineStyle !== "none" ? parseFloat(style.outlineWidth) : 0;
      });
    await expect.poll(ring).toBeGreaterThanOrEqual(2);
    await page.close();
  });

  it("filters as the user types, keeps the selection inside the list and shows the empty text", async () => {
    const { page } = await openLauncher();
    await page.locator(".launcher-search").pressSequentially("  PROJECT 1 ");
    // "Project 1", "Project 10" … "Project 19": the inactive "Project 21" never shows.
    const names = listedNames.filter((n) => /^Project 1\d$/.test(n));
    expect(names).toHaveLength(10);
    await expect.poll(() => page.locator(".launcher-row-name").allTextContents()).toEqual(names);
    for (let i = 0; i < 15; ++i) await page.keyboard.press("ArrowDown");
    expect(await page.locator(".launcher-row").last().getAttribute("aria-selected")).toBe("true");
    for (let i = 0; i < 15; ++i) await page.keyboard.press("ArrowUp");
    expect(await page.locator(".launcher-row").first().getAttribute("aria-selected")).toBe("true");

    await page.fill(".launcher-search", "project 21");
    await page.waitForSelector("text=No projects found.");
    await page.fill(".launcher-search", "billing");
    await expect.poll(() => selectedName(page)).toBe("Billing");
    // No GitHub URL and no port: both buttons are off.
    expect(await page.locator("[data-action=github]").isDisabled()).toBe(true);
    await expect.poll(() => page.locator("[data-action=localhost]").isDisabled()).toBe(true);
    await page.close();
  });

  it("resumes the selected project with Enter and hides itself; Escape only hides", async () => {
    const { page, ipc } = await openLauncher();
    await page.locator(".launcher-search").pressSequentially("billing");
    await expect.poll(() => selectedName(page)).toBe("Billing");
    const id = await page.locator(".launcher-row-selected").getAttribute("data-project-id");
    await page.keyboard.press("Enter");
    await expect
      .poll(() => ipc.filter((c) => !/^(list_|get_settings|launcher_ready|launcher_shortcuts)/.test(c)))
      .toEqual([`dispatch_app_action {"action":{"action":"resume","projectId":${id},"route":null}}`, "close_launcher {}"]);
    ipc.length = 0;
    await page.keyboard.press("Escape");
    await expect.poll(() => ipc).toEqual(["close_launcher {}"]);
    await page.close();
  });

  it("takes the theme setting, and the one the main window stores while it is open", async () => {
    await call(dovrin, "set_setting", { key: "theme", value: "dark" });
    const { page } = await openLauncher();
    // The sum of the sRGB channels of the panel's own colour, under its glass.
    const panelSum = () =>
      page.locator(".launcher-shell").evaluate((el) =>
        getComputedStyle(el)
          .backgroundColor.match(/[\d.]+/g)!
          .slice(0, 3)
          .map(Number)
          .reduce((a, b) => a + b, 0),
      );
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
    expect(await panelSum()).toBeLessThan(3 * 64);

    const main = await browser.context.newPage();
    await main.goto(`${dovrin.mainUrl.split("#")[0]}#/settings`);
    // Chosen once the page shows the stored setting: a choice made before
    // its settings have loaded would be replaced by them.
    await expect.poll(() => main.locator("select[name=theme]").inputValue()).toBe("dark");
    await main.locator("select[name=theme]").selectOption("light");
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
    expect(await panelSum()).toBeGreaterThan(3 * 200);
    await Promise.all([main.close(), page.close()]);
  });

  it("sends the notes route to the main window and shows a failed action's text in place", async () => {
    const { page, ipc } = await openLauncher();
    await page.locator(".launcher-search").pressSequentially("billing");
    await expect.poll(() => selectedName(page)).toBe("Billing");
    const id = await page.locator(".launcher-row-selected").getAttribute("data-project-id");
    await page.click("[data-action=notes]");
    await expect
      .poll(() => ipc.filter((c) => c.startsWith("dispatch_app_action") || c.startsWith("close_launcher")))
      .toEqual([`dispatch_app_action {"action":{"action":"navigate","projectId":null,"route":"/projects/${id}?tab=notes"}}`, "close_launcher {}"]);

    // The editor setting is read afresh; the native refusal stays in view.
    ipc.length = 0;
    await call(dovrin, "set_setting", { key: "defaultEditor", value: "notepad" });
    await page.click("[data-action=editor]");
    await expect.poll(() => page.locator(".launcher-error").textContent()).toBe("unsupported editor: notepad");
    expect(ipc.filter((c) => c.startsWith("close_launcher"))).toEqual([]);
    expect(await page.locator("[data-action=resume]").isDisabled()).toBe(false);
    await page.close();
  });
  it("keeps Tab and Shift+Tab going round its own controls, never through the page's body", async () => {
    const { page } = await openLauncher();
    await expect.poll(() => page.evaluate(() => document.activeElement?.className)).toBe("launcher-search");
    for (const key of ["Tab", "Shift+Tab"]) {
      const seen: string[] = [];
      for (let i = 0; i < 20; i++) {
        await page.keyboard.press(key);
        seen.push(await page.evaluate(() => (document.activeElement?.closest(".launcher-root") ? document.activeElement.className : "outside")));
      }
      expect(seen, key).not.toContain("outside");
      // Round at least once: back at the search field.
      expect(seen.filter((c) => c === "launcher-search").length, key).toBeGreaterThanOrEqual(1);
    }
    await page.close();
  });

  it("names no tray where no panel shows one, and where this desktop binds a key, in English and in Japanese", async () => {
    const cases: Array<[string, string]> = [
      ["en", "Bind a key to dovrin --launcher in Settings › Keyboard › View and Customize Shortcuts › Custom Shortcuts"],
      ["ja", "設定 › キーボード › ショートカットの表示とカスタマイズ › カスタムショートカット で dovrin --launcher"],
    ];
    try {
      for (const [language, text] of cases) {
        await call(dovrin, "set_setting", { key: "language", value: language });
        const { page } = await openLauncher();
        const footer = page.locator(".launcher-footer");
        await expect.poll(() => footer.textContent()).toContain(text);
        expect(await footer.textContent()).not.toMatch(/tray|トレイ/i);
        await page.close();
      }
    } finally {
      await call(dovrin, "set_setting", { key: "language", value: "en" });
    }
  });

  it("names, in Japanese, the tray menu's Japanese item where it names the tray", () => {
    const source = readFileSync(resolve(import.meta.dirname, "../../src/commands/tray/tray_labels.cpp"), "utf8");
    const trayJapanese = [...source.matchAll(/\{"[^"]+", "([^"]+)"\}/g)].map((m) => m[1]);
    expect(trayJapanese.length).toBeGreaterThan(5);
    const named = /「(.+?)」/.exec(ja.launcher.trayOrOwnKey)?.[1];
    expect(trayJapanese).toContain(named);
  });
});
