// The page by keyboard alone, in chromium against the real binary: on every
// route and in the launcher, Tab reaches every control a pointer can act
// on, and each one it reaches shows that it has the focus.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { catalogue, routes, settle, watchCalls } from "./axeRoutes";

let dovrin: Dovrin;
let browser: Browser;
let root: string;
let projectId: number;

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), "dovrin-keyboard-"));
  [dovrin, browser] = await Promise.all([startDovrin({ root }), startChromium()]);
  projectId = await catalogue(dovrin, root);
});

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
  rmSync(root, { recursive: true, force: true });
});

// Enough for every route of the test's catalogue; a route with more stops is reported.
const MOST_STOPS = 90;

/** Marks the focused element as reached; whether its look differs from its look without the focus. */
function markAndCompare(page: Page): Promise<{ tag: string; shows: boolean; again: boolean } | null> {
  return page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el || el === document.body) return null;
    const again = el.hasAttribute("data-tab-reached");
    const look = () => {
      const s = getComputedStyle(el);
      return [s.outlineStyle, s.outlineWidth, s.outlineColor, s.boxShadow, s.borderColor, s.backgroundColor].join("|");
    };
    const focused = look();
    el.setAttribute("data-tab-reached", "");
    el.blur();
    const shows = look() !== focused;
    return {
      again,
      tag: `${el.tagName.toLowerCase()}${el.className ? `.${String(el.className).split(" ")[0]}` : ""} "${(el.getAttribute("aria-label") ?? el.textContent ?? "").trim().slice(0, 30)}"`,
      shows,
    };
  });
}

/** Controls a pointer can act on that Tab never reached, as readable names. */
function unreached(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const controls = "a[href], button, input, select, textarea, [role=button], [role=link], [role=option], [tabindex='0']";
    const visible = (el: Element) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden";
    const reached = (el: Element) => el.closest("[data-tab-reached]") !== null || el.querySelector("[data-tab-reached]") !== null;
    const out: string[] = [];
    for (const el of document.querySelectorAll<HTMLElement>(controls)) {
      if (!visible(el) || (el as HTMLButtonElement).disabled || el.closest("[inert], [aria-hidden=true]")) continue;
      // Options of the launcher's list are chosen with the arrow keys from its search field.
      if (el.getAttribute("role") === "option") continue;
      if (!reached(el)) out.push(`${el.tagName.toLowerCase()} "${(el.getAttribute("aria-label") ?? el.textContent ?? "").trim().slice(0, 30)}"`);
    }
    // Anything else drawn as clickable (a pointer cursor) must hold or sit in something reached.
    for (const el of document.querySelectorAll<HTMLElement>("body *")) {
      if (!visible(el) || getComputedStyle(el).cursor !== "pointer" || el.closest(controls) || el.querySelector(controls)) continue;
      if (getComputedStyle(el.parentElement!).cursor === "pointer") continue;
      out.push(`clickable ${el.tagName.toLowerCase()}.${el.className} "${(el.textContent ?? "").trim().slice(0, 30)}"`);
    }
    return out;
  });
}

// From the document's start to its end: the focus leaving the page for the
// browser's own controls, and coming back, is the browser's business and
// may come back late on a loaded machine, so the tour never wraps.
async function tabThrough(page: Page): Promise<{ unringed: string[]; unreached: string[] }> {
  await page.evaluate(() => {
    document.querySelectorAll("[data-tab-reached]").forEach((el) => el.removeAttribute("data-tab-reached"));
    const start = document.createElement("span");
    start.tabIndex = -1;
    start.id = "tab-tour-start";
    document.body.prepend(start);
    start.focus();
  });
  const unringed: string[] = [];
  for (let i = 0; i < MOST_STOPS; i++) {
    await page.keyboard.press("Tab");
    if (i === 0) await page.evaluate(() => document.getElementById("tab-tour-start")?.remove());
    const stop = await markAndCompare(page);
    if (stop === null) break; // past the last control
    if (stop.again) break; // a control that keeps the focus inside it sent it back
    if (stop.tag.startsWith("input.launcher-search")) continue; // its caret shows it; it always has the focus
    if (!stop.shows) unringed.push(stop.tag);
  }
  return { unringed: [...new Set(unringed)], unreached: await unreached(page) };
}

describe("the keyboard", () => {
  it("reaches every control on every route, each with a visible focus", async () => {
    const page = await browser.context.newPage();
    const pending = watchCalls(page);
    await page.goto(`${dovrin.mainUrl.split("#")[0]}#/projects`);
    const found: Record<string, { unringed: string[]; unreached: string[] }> = {};
    for (const route of routes(projectId)) {
      await page.evaluate((r) => (window.location.hash = `#${r}`), route);
      await settle(page, pending);
      const result = await tabThrough(page);
      if (result.unringed.length + result.unreached.length > 0) found[route] = result;
    }
    await page.goto(dovrin.launcherUrl);
    await page.locator(".launcher-row").first().waitFor();
    // The launcher puts the focus in its search field a frame after it opens;
    // tabbing before that would be sent back to the field halfway round.
    await expect.poll(() => page.evaluate(() => document.activeElement?.classList.contains("launcher-search"))).toBe(true);
    const launcher = await tabThrough(page);
    if (launcher.unringed.length + launcher.unreached.length > 0) found.launcher = launcher;
    expect(found).toEqual({});
    await page.close();
  });

  it("opens a note from its card on the notes page and on the project's tab", async () => {
    const page = await browser.context.newPage();
    await page.goto(`${dovrin.mainUrl.split("#")[0]}#/projects/${projectId}?tab=notes`);
    await page.locator(".note-card .note-open", { hasText: "Plan" }).focus();
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "Plan" }).waitFor();
    await page.keyboard.press("Escape");
    await page.goto(`${dovrin.mainUrl.split("#")[0]}#/notes`);
    await page.locator(".note-card .note-open", { hasText: "Plan" }).focus();
    await page.keyboard.press("Enter");
    await page.waitForFunction((id) => location.hash === `#/projects/${id}?tab=notes`, projectId);
    await page.close();
  });
});
