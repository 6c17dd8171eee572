// The project page's terminal tab against the real binary: the rectangle the
// page reports for its box, hiding under a dialog and on leaving, and what the
// page shows for the binary's answer.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { Page, Response } from "playwright-core";
import { HANG_MS } from "../src/test/hang";
import { startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { callApi, openPage } from "./views";

let dovrin: Dovrin;
let browser: Browser;
let fixtures: string;
let portHolder: Server;

const LONG = { timeout: HANG_MS, interval: 50 };

beforeAll(async () => {
  fixtures = mkdtempSync(join(tmpdir(), "dovrin-terminal-"));
  portHolder = createServer();
  await new Promise<void>((resolve) => portHolder.listen(0, "127.0.0.1", resolve));
  [dovrin, browser] = await Promise.all([startDovrin(), startChromium()]);
});

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
  portHolder?.close();
  rmSync(fixtures, { recursive: true, force: true });
});

interface TerminalCall {
  command: string;
  body: Record<string, unknown>;
}

/** Every embedded-terminal command the page sends, in order, and the answers to the shows. */
function recordTerminalCalls(page: Page) {
  const calls: TerminalCall[] = [];
  const showAnswers: Response[] = [];
  page.on("request", (r) => {
    const command = decodeURIComponent(new URL(r.url()).pathname).replace(/^\/ipc\//, "");
    if (command.endsWith("_embedded_terminal")) calls.push({ command, body: r.postDataJSON() });
  });
  page.on("response", (r) => {
    if (r.url().endsWith("/ipc/show_embedded_terminal")) showAnswers.push(r);
  });
  return { calls, showAnswers, last: () => calls[calls.length - 1] };
}

const hostRect = (page: Page) =>
  page.locator("[data-terminal-host]").evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  });

/** A project whose declared port is held, so that Resume asks about it in a dialog. */
async function busyPortProject(page: Page, name: string): Promise<{ id: number; dir: string }> {
  const dir = join(fixtures, name);
  mkdirSync(join(dir, "node_modules"), { recursive: true });
  writeFileSync(join(dir, "package.json"), "{}");
  const port = (portHolder.address() as { port: number }).port;
  const project = await callApi(
    page,
    async (api, arg) => {
      const analysis = await api.analyzeProject(arg.dir);
      analysis.name = arg.name;
      analysis.ports = [arg.port];
      return api.registerAnalyzedProject(analysis);
    },
    { dir, name, port },
  );
  return { id: project.id, dir };
}

/** Two frames for any placement to run, then a round trip that any request sent before it precedes. */
async function settled(page: Page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await callApi(page, (api) => api.getSettings(), null);
}

async function showTab(page: Page, projectId: number, tab: string) {
  await page.evaluate(([id, key]) => (location.hash = `#/projects/${id}?tab=${key}`), [projectId, tab] as const);
  await page.waitForFunction((key) => document.querySelector(".detail-tab")?.getAttribute("data-tab") === key, tab);
}

describe("the terminal tab", () => {
  it("reports its box, hides under a dialog and on leaving, and shows the binary's answer", async () => {
    const { page, errors } = await openPage(browser, dovrin);
    const { id, dir } = await busyPortProject(page, "term");
    const terminal = recordTerminalCalls(page);

    await showTab(page, id, "terminal");
    await page.getByText("Embedded Terminal").waitFor();
    // Layout may still settle (the header's late queries); the last report matches the box as it is.
    await vi.waitFor(
      async () =>
        expect(terminal.last()).toEqual({
          command: "show_embedded_terminal",
          body: { projectId: id, workingDirectory: dir, ...(await hostRect(page)) },
        }),
      LONG,
    );
    const box = await hostRect(page);
    // The box sits below the page's header, inside the 1280 x 820 window, taking its height.
    expect(box.x).toBeGreaterThan(0);
    expect(box.y).toBeGreaterThan(0);
    expect(box.x + box.width).toBeLessThanOrEqual(1280);
    expect(box.y + box.height).toBeLessThanOrEqual(820);
    expect(box.height).toBeGreaterThanOrEqual(420);

    // Whatever the binary answers is what the page shows: its error text over the box, or nothing.
    await vi.waitFor(() => expect(terminal.showAnswers.length).toBeGreaterThan(0), LONG);
    const answer = terminal.showAnswers[0];
    const alert = page.locator("[data-terminal-host] [role=alert]");
    if (answer.ok()) {
      expect(await alert.count()).toBe(0);
    } else {
      const text = (await answer.json()) as string;
      expect(text).not.toBe("");
      await expect.poll(() => alert.textContent(), LONG).toBe(text);
    }

    // A lower window shrinks the box to fit it; one lower than the page's
    // header leaves the box its 64 px least and makes the page scroll; every move is reported.
    await page.setViewportSize({ width: 1280, height: 600 });
    await vi.waitFor(async () => {
      const now = await hostRect(page);
      expect(now.y + now.height).toBeLessThanOrEqual(600);
      expect(now.height).toBeLessThan(box.height);
      expect(terminal.last()).toEqual({ command: "show_embedded_terminal", body: { projectId: id, workingDirectory: dir, ...now } });
    }, LONG);
    await page.setViewportSize({ width: 1280, height: 300 });
    await vi.waitFor(async () => {
      const now = await hostRect(page);
      expect(now.height).toBe(64);
      expect(terminal.last()).toEqual({ command: "show_embedded_terminal", body: { projectId: id, workingDirectory: dir, ...now } });
    }, LONG);
    await page.locator("[data-terminal-host]").hover();
    await page.mouse.wheel(0, 120);
    await vi.waitFor(async () => {
      const now = await hostRect(page);
      expect(now.y).toBeLessThan(box.y);
      expect(terminal.last()).toEqual({ command: "show_embedded_terminal", body: { projectId: id, workingDirectory: dir, ...now } });
    }, LONG);

    // Resume asks about the busy port in a dialog: the view hides while it is open.
    await page.getByRole("button", { name: "Resume", exact: true }).click();
    await page.getByRole("alertdialog").getByText("Port already in use").waitFor();
    await vi.waitFor(() => expect(terminal.last()).toEqual({ command: "hide_embedded_terminal", body: { projectId: id } }), LONG);
    const whileOpen = terminal.calls.length;
    await page.keyboard.press("Escape");
    await page.getByRole("alertdialog").waitFor({ state: "detached" });
    await vi.waitFor(async () => {
      expect(terminal.calls.length).toBeGreaterThan(whileOpen);
      expect(terminal.last()).toEqual({
        command: "show_embedded_terminal",
        body: { projectId: id, workingDirectory: dir, ...(await hostRect(page)) },
      });
    }, LONG);

    // Another tab, then another page: each leaving hides the view.
    await showTab(page, id, "overview");
    await vi.waitFor(() => expect(terminal.last()).toEqual({ command: "hide_embedded_terminal", body: { projectId: id } }), LONG);
    await showTab(page, id, "terminal");
    await vi.waitFor(() => expect(terminal.last()?.command).toBe("show_embedded_terminal"), LONG);
    await page.evaluate(() => (location.hash = "#/projects"));
    await page.waitForSelector("[data-terminal-host]", { state: "detached" });
    await vi.waitFor(() => expect(terminal.last()).toEqual({ command: "hide_embedded_terminal", body: { projectId: id } }), LONG);
    const left = terminal.calls.length;
    await page.mouse.wheel(0, 200);
    await page.setViewportSize({ width: 1200, height: 820 });
    await settled(page);
    expect(terminal.calls.length).toBe(left);
    expect(errors).toEqual([]);
    await page.close();
  });

  it("New Session resets the project's terminal and attaches again", async () => {
    const { page, errors } = await openPage(browser, dovrin);
    const { id } = await busyPortProject(page, "fresh");
    const terminal = recordTerminalCalls(page);
    await showTab(page, id, "terminal");
    await vi.waitFor(() => expect(terminal.last()?.command).toBe("show_embedded_terminal"), LONG);
    const reset = page.waitForResponse((r) => r.url().endsWith("/ipc/reset_embedded_terminal"));
    await page.getByRole("button", { name: "New Session" }).click();
    const answer = await reset;
    const after = () => {
      const at = terminal.calls.findIndex((c) => c.command === "reset_embedded_terminal");
      return at < 0 ? [] : terminal.calls.slice(at + 1).map((c) => c.command);
    };
    expect(terminal.calls.find((c) => c.command === "reset_embedded_terminal")?.body).toEqual({ projectId: id });
    if (answer.ok()) {
      // Re-attaching hides the ended attachment's view, then the first placement shows the new one.
      await vi.waitFor(() => {
        const hideAt = after().indexOf("hide_embedded_terminal");
        expect(hideAt).toBeGreaterThanOrEqual(0);
        expect(after().slice(hideAt + 1)).toContain("show_embedded_terminal");
      }, LONG);
    } else {
      // A failed reset keeps the old attachment, so no re-attaching hide follows it.
      await settled(page);
      expect(after()).not.toContain("hide_embedded_terminal");
    }
    expect(errors).toEqual([]);
    await page.close();
  });

  it("follows its box when Resume's banner pushes it down, with no resize or scroll", async () => {
    const { page, errors } = await openPage(browser, dovrin);
    const dir = join(fixtures, "banner");
    mkdirSync(dir, { recursive: true });
    // No command to start: Resume answers with a banner above the tabs.
    const project = await callApi(page, (api, arg) => api.createProject({ name: "banner", localPath: arg }), dir);
    const terminal = recordTerminalCalls(page);
    await showTab(page, project.id, "terminal");
    const shownAt = async () => ({
      command: "show_embedded_terminal",
      body: { projectId: project.id, workingDirectory: dir, ...(await hostRect(page)) },
    });
    await vi.waitFor(async () => expect(terminal.last()).toEqual(await shownAt()), LONG);
    const before = await hostRect(page);

    await page.getByRole("button", { name: "Resume", exact: true }).click();
    await page.locator(".resume-banner").waitFor();
    await vi.waitFor(async () => {
      const now = await hostRect(page);
      expect(now.y).toBeGreaterThan(before.y + 10);
      expect(terminal.last()).toEqual(await shownAt());
    }, LONG);
    // Closed again: the box goes back up, and the view with it.
    await page.locator(".resume-banner").getByRole("button").last().click();
    await page.locator(".resume-banner").waitFor({ state: "detached" });
    await vi.waitFor(async () => {
      expect((await hostRect(page)).y).toBe(before.y);
      expect(terminal.last()).toEqual(await shownAt());
    }, LONG);
    expect(errors).toEqual([]);
    await page.close();
  });
});
