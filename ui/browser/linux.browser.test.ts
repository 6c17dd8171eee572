// The page names Linux's keys, places and programs, in English and
// Japanese, in chromium against the real binary: no other desktop's names
// on any route or in the launcher, example paths below the user's real home
// folder, the file manager by its name, the shortcuts as the shell binds them.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { call } from "./fixtures";
import { catalogue, routes, settle, watchCalls } from "./axeRoutes";

let dovrin: Dovrin;
let browser: Browser;
let root: string;
let projectId: number;

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), "dovrin-linux-"));
  [dovrin, browser] = await Promise.all([startDovrin({ root }), startChromium()]);
  projectId = await catalogue(dovrin, root);
});

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
  rmSync(root, { recursive: true, force: true });
});

// Names and signs of the other desktop, and a slip of an earlier name.
const FOREIGN = /\/Users\/|Finder|⌘|⌥|⇧|\biTerm\b|\bWarp\b|macOS|Predovrin/;

/** Every text of the document, hidden ones (tooltips, options) and the texts of attributes included. */
function allTexts(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const texts = [document.body.textContent ?? ""];
    for (const el of document.querySelectorAll("[placeholder], [title], [aria-label]")) {
      for (const name of ["placeholder", "title", "aria-label"]) texts.push(el.getAttribute(name) ?? "");
    }
    return texts.filter((t) => t !== "");
  });
}

async function foreignTexts(page: Page, language: string): Promise<Record<string, string[]>> {
  await call(dovrin, "set_setting", { key: "language", value: language });
  const pending = watchCalls(page);
  await page.goto(`${dovrin.mainUrl.split("#")[0]}#/projects`);
  await page.waitForFunction((lang) => document.documentElement.lang === lang, language);
  const found: Record<string, string[]> = {};
  for (const route of routes(projectId)) {
    await page.evaluate((r) => (window.location.hash = `#${r}`), route);
    await settle(page, pending);
    const bad = (await allTexts(page)).flatMap((t) => t.match(FOREIGN) ?? []);
    if (bad.length > 0) found[route] = bad;
  }
  await page.goto(dovrin.launcherUrl);
  await page.locator(".launcher-row").first().waitFor();
  const bad = (await allTexts(page)).flatMap((t) => t.match(FOREIGN) ?? []);
  if (bad.length > 0) found.launcher = bad;
  return found;
}

describe("Linux's names", () => {
  it.each(["en", "ja"])("are the only ones on every route and in the launcher, in %s", async (language) => {
    const page = await browser.context.newPage();
    expect(await foreignTexts(page, language)).toEqual({});
    await page.close();
    await call(dovrin, "set_setting", { key: "language", value: "en" });
  });

  it("give example paths below the user's own home folder", async () => {
    const page = await browser.context.newPage();
    const base = `${dovrin.mainUrl.split("#")[0]}#`;
    await page.goto(`${base}/scan`);
    await expect.poll(() => page.getAttribute(".scan-path", "placeholder")).toBe(`${dovrin.home}/projects`);
    await page.goto(`${base}/settings`);
    await expect.poll(() => page.getAttribute("input[name=defaultProjectDir]", "placeholder")).toBe(`${dovrin.home}/projects`);
    await page.goto(`${base}/projects?add=manual`);
    await expect.poll(() => page.getAttribute("#manual-localPath", "placeholder")).toBe(`${dovrin.home}/projects/my-app`);
    await page.close();
  });

  it("name the file manager, the terminals Linux can start and the shortcuts as the shell binds them", async () => {
    const page = await browser.context.newPage();
    const base = `${dovrin.mainUrl.split("#")[0]}#`;
    await page.goto(`${base}/projects/${projectId}?tab=files`);
    const files = page.getByRole("button", { name: "Files", exact: true });
    await files.waitFor();
    expect(await files.getAttribute("title")).toBe("Open in Files");

    await page.goto(`${base}/settings`);
    const terminals = page.locator("select[name=terminalApp] option");
    await terminals.first().waitFor({ state: "attached" });
    expect(await terminals.evaluateAll((options) => options.map((o) => (o as HTMLOptionElement).value))).toEqual([
      "Terminal",
      "gnome-terminal",
      "konsole",
      "xfce4-terminal",
      "kitty",
      "alacritty",
      "wezterm",
      "foot",
      "xterm",
    ]);

    await page.goto(dovrin.launcherUrl);
    // Headless, no global shortcut registers and no tray shows: the footer names neither and points to `dovrin --launcher`.
    await page.locator(".launcher-footer", { hasText: "Bind a key to dovrin --launcher in the desktop's keyboard settings" }).waitFor();
    expect(await page.locator(".launcher-footer").textContent()).not.toContain("Alt+Space");
    await page.close();
  });

  it("keep a stored terminal from another desktop as it stands", async () => {
    await call(dovrin, "set_setting", { key: "terminalApp", value: "iTerm" });
    const page = await browser.context.newPage();
    await page.goto(`${dovrin.mainUrl.split("#")[0]}#/settings`);
    await expect.poll(() => page.locator("select[name=terminalApp]").inputValue()).toBe("iTerm");
    await call(dovrin, "set_setting", { key: "terminalApp", value: "Terminal" });
    await page.close();
  });
});
