// The terminal tab in small windows against the real binary: the box fits
// the window under the page's header, so the terminal's last row (the
// prompt) is on screen, and the tab bar and the terminal's buttons stay
// inside the window.
import { HANG_MS } from "../src/test/hang";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { Page } from "playwright-core";
import { startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { callApi, openPage } from "./views";

let dovrin: Dovrin;
let browser: Browser;
let fixtures: string;

const LONG = { timeout: HANG_MS, interval: 50 };

beforeAll(async () => {
  fixtures = mkdtempSync(join(tmpdir(), "dovrin-terminal-fit-"));
  [dovrin, browser] = await Promise.all([startDovrin(), startChromium()]);
});

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
  rmSync(fixtures, { recursive: true, force: true });
});

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The box, and every button of the tab bar and the terminal's head, in viewport pixels. */
const layout = (page: Page) =>
  page.evaluate(() => {
    const rect = (el: Element): Box => {
      const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    };
    const host = document.querySelector("[data-terminal-host]");
    return {
      host: host ? rect(host) : null,
      buttons: [...document.querySelectorAll(".tabnav button, .terminal-actions button")].map((b) => ({ text: b.textContent ?? "", ...rect(b) })),
      viewport: { width: innerWidth, height: innerHeight },
      scrollWidth: document.scrollingElement?.scrollWidth ?? 0,
    };
  });

describe("the terminal tab in a small window", () => {
  it.each([
    [1280, 820],
    [900, 600],
    [800, 600],
    [640, 480],
  ])("fits a %i x %i window", async (width, height) => {
    const { page, errors } = await openPage(browser, dovrin);
    await page.setViewportSize({ width, height });
    // A long folder name, as projects have.
    const dir = join(fixtures, `a-project-in-a-folder-with-a-long-name-${width}x${height}`);
    mkdirSync(dir, { recursive: true });
    const project = await callApi(page, (api, arg) => api.createProject({ name: arg.name, localPath: arg.dir }), { dir, name: `fit ${width}` });
    await page.evaluate((id) => (location.hash = `#/projects/${id}?tab=terminal`), project.id);
    await page.getByText("Embedded Terminal").waitFor();
    await vi.waitFor(async () => {
      const now = await layout(page);
      expect(now.host).not.toBeNull();
      const host = now.host!;
      // The whole box on screen, with room for three rows at least.
      expect(host.bottom).toBeLessThanOrEqual(now.viewport.height);
      expect(host.right).toBeLessThanOrEqual(now.viewport.width);
      expect(host.bottom - host.top).toBeGreaterThanOrEqual(60);
      // A larger window gives the terminal the room.
      if (height >= 600) expect(host.bottom).toBeGreaterThan(now.viewport.height - 48);
      for (const button of now.buttons) {
        expect(button.right, button.text).toBeLessThanOrEqual(now.viewport.width);
        expect(button.left, button.text).toBeGreaterThanOrEqual(0);
      }
      expect(now.buttons.map((b) => b.text)).toContain("Open Externally");
      expect(now.scrollWidth).toBeLessThanOrEqual(now.viewport.width);
    }, LONG);
    expect(errors).toEqual([]);
    await page.close();
  });
});
