// The main window at its smallest, 640 by 480 (a tiling window manager's
// half of a small screen): on every route the page fits the width, nothing
// is cut off at the right edge, and the sidebar has collapsed to its icons
// without touching the stored setting.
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
  root = mkdtempSync(join(tmpdir(), "dovrin-narrow-"));
  [dovrin, browser] = await Promise.all([startDovrin({ root }), startChromium()]);
  projectId = await catalogue(dovrin, root);
});

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
  rmSync(root, { recursive: true, force: true });
});

/** What sticks out past the window's right edge or makes the content scroll sideways. */
function overflow(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const found: string[] = [];
    const width = window.innerWidth;
    const scroller = document.querySelector(".content-scroll");
    if (scroller && scroller.scrollWidth > scroller.clientWidth + 1)
      found.push(`the content scrolls sideways: ${scroller.scrollWidth} > ${scroller.clientWidth}`);
    if (document.documentElement.scrollWidth > width + 1) found.push(`the document is ${document.documentElement.scrollWidth} wide`);
    const controls = document.querySelectorAll(".app-shell button, .app-shell a, .app-shell [role=tab], .app-shell .badge, .terminal-host");
    for (const el of controls) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      // Inside a region that scrolls sideways on purpose (a table, a code view) it is reachable.
      let clipped = false;
      for (let p = el.parentElement; p && p !== scroller; p = p.parentElement) {
        const style = getComputedStyle(p);
        if (/(auto|scroll|hidden)/.test(style.overflowX) && p.scrollWidth > p.clientWidth) clipped = true;
      }
      if (!clipped && (r.right > width + 1 || r.left < -1))
        found.push(
          `${el.tagName.toLowerCase()}.${el.className} "${(el.textContent ?? "").trim().slice(0, 30)}" at ${Math.round(r.left)}..${Math.round(r.right)}`,
        );
    }
    return found;
  });
}

describe("a 640 by 480 window", () => {
  it("fits every route, with the sidebar collapsed and the setting left alone", async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 640, height: 480 });
    const pending = watchCalls(page);
    await page.goto(`${dovrin.mainUrl.split("#")[0]}#/projects`);
    await page.locator(".sidebar").waitFor();
    const found: Record<string, string[]> = {};
    for (const route of routes(projectId)) {
      await page.evaluate((r) => (window.location.hash = `#${r}`), route);
      await settle(page, pending);
      const bad = await overflow(page);
      if (bad.length > 0) found[route] = bad;
    }
    expect(found).toEqual({});
    await expect.poll(() => page.locator(".sidebar").evaluate((el) => el.getBoundingClientRect().width)).toBe(56);
    expect((await call<Record<string, string>>(dovrin, "get_settings", {})).sidebarCollapsed).toBeUndefined();
    await page.close();
  });

  it("gives the sidebar back its labels once the window is wide again", async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 640, height: 480 });
    await page.goto(`${dovrin.mainUrl.split("#")[0]}#/projects`);
    await page.locator(".sidebar").waitFor();
    await expect.poll(() => page.locator(".nav-label").count()).toBe(0);
    await page.setViewportSize({ width: 1280, height: 820 });
    await expect.poll(() => page.locator(".nav-label").count()).toBeGreaterThan(0);
    await page.close();
  });
});
