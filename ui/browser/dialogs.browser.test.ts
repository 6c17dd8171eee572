// Dialogs and the keyboard, in chromium against the real binary: every
// dialog takes the focus when it opens, Tab and Shift+Tab stay inside it,
// the page behind it cannot take the focus or Enter, and Escape gives the
// focus back to what opened it.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { call, projectFolder } from "./fixtures";
import { openPage } from "./views";

let dovrin: Dovrin;
let browser: Browser;
let root: string;
let projectId: number;

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), "dovrin-dialogs-"));
  [dovrin, browser] = await Promise.all([startDovrin(), startChromium()]);
  const folder = projectFolder(root, "shop");
  writeFileSync(join(folder, ".env"), "API_KEY=1\n");
  projectId = (await call<{ id: number }>(dovrin, "create_project", { input: { name: "Shop", localPath: folder } })).id;
  await call(dovrin, "create_project_note", { projectId, title: "Plan", body: "", noteType: "idea" });
});

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
  rmSync(root, { recursive: true, force: true });
});

/** The dialog on top (a question above a modal), as a selector the page can evaluate. */
const TOP = "[role=alertdialog], [role=dialog]";

/** Whether the focus is inside the topmost open dialog. */
function focusInTopDialog(page: Page): Promise<boolean> {
  return page.evaluate((selector) => {
    const dialogs = [...document.querySelectorAll(selector)];
    const top = dialogs.find((d) => d.getAttribute("role") === "alertdialog") ?? dialogs.at(-1);
    return top !== undefined && top.contains(document.activeElement);
  }, TOP);
}

/** The number of places Tab reaches in the topmost dialog. */
function tabStops(page: Page): Promise<number> {
  return page.evaluate((selector) => {
    const dialogs = [...document.querySelectorAll(selector)];
    const top = dialogs.find((d) => d.getAttribute("role") === "alertdialog") ?? dialogs.at(-1)!;
    return [...top.querySelectorAll<HTMLElement>("a[href], button, input, select, textarea, [tabindex]")].filter(
      (el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled && el.getClientRects().length > 0,
    ).length;
  }, TOP);
}

/** Tabs once round the dialog and a step further, and back, never leaving it. */
async function cycleInside(page: Page) {
  expect(await focusInTopDialog(page)).toBe(true);
  const stops = await tabStops(page);
  expect(stops).toBeGreaterThan(0);
  for (let i = 0; i <= stops; i++) {
    await page.keyboard.press("Tab");
    expect(await focusInTopDialog(page)).toBe(true);
  }
  for (let i = 0; i <= stops; i++) {
    await page.keyboard.press("Shift+Tab");
    expect(await focusInTopDialog(page)).toBe(true);
  }
}

/** Opens a dialog from `opener` with the keyboard, cycles in it, closes it with Escape. */
async function openCycleEscape(page: Page, opener: Locator, role: "dialog" | "alertdialog") {
  await opener.evaluate((el) => el.setAttribute("data-opened-dialog", ""));
  await opener.focus();
  await page.keyboard.press("Enter");
  await page.getByRole(role).waitFor();
  await cycleInside(page);
  await page.keyboard.press("Escape");
  await page.getByRole(role).waitFor({ state: "detached" });
  expect(await page.evaluate(() => document.activeElement?.hasAttribute("data-opened-dialog"))).toBe(true);
}

const tab = (key: string) => () => `/projects/${projectId}?tab=${key}`;

describe("dialogs and the focus", () => {
  it("Add Manually: the focus goes to the first field, the cards behind take neither focus nor Enter", async () => {
    const { page } = await openPage(browser, dovrin, "/projects");
    await page.locator(`[data-project-id="${projectId}"]`).waitFor();
    const opener = page.getByRole("button", { name: "Add Manually" });
    await opener.focus();
    await page.keyboard.press("Enter");
    await page.getByRole("dialog").waitFor();
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("manual-name");

    // A card behind the backdrop, focused by a script or a stray click, hands the focus back.
    await page.locator(`[data-project-id="${projectId}"]`).evaluate((card: HTMLElement) => card.focus());
    expect(await focusInTopDialog(page)).toBe(true);
    await page.keyboard.press("Enter");
    expect(await page.evaluate(() => location.hash)).toBe("#/projects");
    await page.getByRole("dialog").getByRole("alert").waitFor();
    await page.close();
  });

  it.each([
    ["Add Manually", () => "/projects", "Add Manually"],
    ["the project's editor", tab("overview"), "Edit"],
    ["the deletion of a project", tab("overview"), "Delete Project"],
    ["a new note", tab("notes"), "Add Note"],
    ["a new command", tab("commands"), "Add"],
    ["a new deployment", tab("deploy"), "Add Deployment"],
    ["a new agent config file", tab("ai-config"), "Add"],
  ])("%s: Tab cycles inside, Escape gives the focus back", async (_name, route, button) => {
    const { page } = await openPage(browser, dovrin, route());
    const opener = page.getByRole("button", { name: button, exact: true });
    await opener.waitFor();
    await openCycleEscape(page, opener, "dialog");
    await page.close();
  });

  it.each([
    ["nothing exists yet", [], "CLAUDE.md"],
    ["CLAUDE.md exists", ["CLAUDE.md"], ".claude/settings.json"],
  ])("Add a config file, where %s: the first focus goes to the first template offered, not to its help", async (_name, files, first) => {
    const folder = projectFolder(root, `agent-${files.length}`);
    for (const file of files) writeFileSync(join(folder, file), "# notes\n");
    const id = (await call<{ id: number }>(dovrin, "create_project", { input: { name: `Agent ${files.length}`, localPath: folder } })).id;
    const { page } = await openPage(browser, dovrin, `/projects/${id}?tab=ai-config`);
    if (files.length > 0) await page.locator(".agent-settings-entry-path", { hasText: files[0] }).first().waitFor();
    await page.getByRole("button", { name: "Add", exact: true }).click();
    await page.getByRole("dialog").waitFor();
    expect(await page.evaluate(() => document.activeElement?.getAttribute("data-path"))).toBe(first);
    await page.close();
  });

  it("a question above a modal holds the focus, and each gives it back in turn", async () => {
    const { page } = await openPage(browser, dovrin, tab("env")());
    const generate = page.getByRole("button", { name: "Generate .env.example" });
    await generate.waitFor();
    await generate.evaluate((el) => el.setAttribute("data-opened-dialog", ""));
    await generate.focus();
    await page.keyboard.press("Enter");
    await page.getByRole("alertdialog").waitFor();
    await cycleInside(page);
    // Enter on the focused Cancel cancels; Enter elsewhere confirms.
    await page.getByRole("alertdialog").getByRole("button", { name: "Cancel" }).focus();
    await page.keyboard.press("Enter");
    await page.getByRole("alertdialog").waitFor({ state: "detached" });
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect(await page.evaluate(() => document.activeElement?.hasAttribute("data-opened-dialog"))).toBe(true);

    await page.keyboard.press("Enter");
    await page.getByRole("alertdialog").waitFor();
    await page.keyboard.press("Enter");
    await page.getByRole("dialog").waitFor();
    await cycleInside(page);
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    expect(await page.evaluate(() => document.activeElement?.hasAttribute("data-opened-dialog"))).toBe(true);
    await page.close();
  });

  it("a note's deletion question, raised from inside its card, gives the focus back to the card's button", async () => {
    const { page } = await openPage(browser, dovrin, tab("notes")());
    const remove = page.locator(".note-card .note-delete").first();
    await remove.waitFor();
    await openCycleEscape(page, remove, "alertdialog");
    // Cancelled: the note is still there.
    expect(await page.locator(".note-card").count()).toBe(1);
    await page.close();
  });
});
