// Errors and states as a user reads them, in chromium against the real
// binary: the native side's refusals shown as it words them, counts in the
// right number, buttons that cannot act turned off, times that move after a
// resume, descriptions as text, whole badges, a label column that fits its
// Japanese label, the run log out of the way, and a page for unknown routes.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { call, projectFolder } from "./fixtures";
import { gitFixture, openPage } from "./views";

let dovrin: Dovrin;
let browser: Browser;
let root: string;
let shopPath: string;

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), "dovrin-states-"));
  shopPath = gitFixture(join(root, "shop"), 0);
  // "Add Folder" picks the folder that is registered by then.
  [dovrin, browser] = await Promise.all([startDovrin({ root, dialogPick: shopPath }), startChromium()]);
});

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
  rmSync(root, { recursive: true, force: true });
});

/** The native side's refusal of a command, as its message text. */
async function refusal(command: string, args: object): Promise<string> {
  try {
    await call(dovrin, command, args);
  } catch (error) {
    return (error as Error).message;
  }
  throw new Error(`${command} did not fail`);
}

async function registerShop(): Promise<number> {
  writeFileSync(join(shopPath, "package.json"), JSON.stringify({ name: "shop", scripts: { dev: 'node -e "process.exit(3)"' } }));
  const analysis = await call<{ name: string }>(dovrin, "analyze_project", { path: shopPath });
  const project = await call<{ id: number }>(dovrin, "register_analyzed_project", {
    analysis: { ...analysis, name: "Shop", description: "A **storefront** with [docs](https://example.com/docs?token=1)." },
  });
  return project.id;
}

let shopId: number;

describe("an empty catalogue", () => {
  it("offers no re-scan", async () => {
    const { page } = await openPage(browser, dovrin, "/projects");
    await page.getByText("No projects found").waitFor();
    expect(await page.getByRole("button", { name: "Re-scan All" }).isDisabled()).toBe(true);
    await page.close();
  });

  it("points, where no folder dialog can open, to Scan and Add Manually", async () => {
    const { page } = await openPage(browser, dovrin, "/projects");
    const empty = page.locator(".empty-state");
    await empty.getByText("No projects found").waitFor();
    const text = (await empty.textContent())!;
    expect(text).toContain('"Scan"');
    expect(text).toContain('"Add Manually"');
    expect(text).not.toContain("Add Folder");
    await empty.getByRole("link", { name: "Scan" }).click();
    await page.waitForFunction(() => location.hash === "#/scan");
    await page.close();
  });
});

describe("the native side's refusals, as the page shows them", () => {
  beforeAll(async () => {
    shopId = await registerShop();
  });

  it("names the project a folder is already registered as, by hand and from a picked folder", async () => {
    const expected = await refusal("create_project", { input: { name: "Again", localPath: shopPath } });
    expect(expected).toContain('"Shop"');
    const { page } = await openPage(browser, dovrin, "/projects");
    await page.getByRole("button", { name: "Add Manually" }).click();
    await page.fill("#manual-name", "Again");
    await page.fill("#manual-localPath", shopPath);
    await page.getByRole("dialog").getByRole("button", { name: "Register", exact: true }).click();
    const shown = page.getByRole("dialog").getByRole("alert");
    await shown.waitFor();
    expect(await shown.textContent()).toBe(expected);
    await page.keyboard.press("Escape");

    await page.getByRole("button", { name: "Add Folder" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Register", exact: true }).click();
    await page.getByRole("dialog").getByRole("alert").waitFor();
    expect(await page.getByRole("dialog").getByRole("alert").textContent()).toBe(`Registration error: ${expected}`);
    await page.close();
  });

  it("says in the run log and in the launcher that the editor could not be started, never that it opened", async () => {
    const expected = await refusal("open_in_editor", { path: shopPath, editor: "vscode" });
    const { page } = await openPage(browser, dovrin, "/projects");
    await page.locator(`[data-project-id="${shopId}"]`).getByRole("button", { name: "Resume" }).click();
    const systemLines = page.locator(".run-log-body .run-line-system");
    await expect.poll(() => systemLines.allTextContents()).toContain(expected);
    expect(await systemLines.allTextContents()).not.toContain("Opened editor (vscode)");
    await page.close();

    const launcher = await browser.context.newPage();
    await launcher.goto(dovrin.launcherUrl);
    await launcher.locator(".launcher-row").first().waitFor();
    await launcher.click("[data-action=editor]");
    await expect.poll(() => launcher.locator(".launcher-error").textContent()).toBe(expected);
    await launcher.close();

    const detail = (await openPage(browser, dovrin, `/projects/${shopId}`)).page;
    await detail.locator(".detail-actions").getByRole("button", { name: "VS Code", exact: true }).click();
    await expect.poll(() => detail.locator(".resume-banner-error .resume-banner-message").textContent()).toBe(expected);
    await detail.close();
  });
});

describe("states", () => {
  it("moves the card's last-worked time from Never after a resume, without a reload", async () => {
    const other = await call<{ id: number }>(dovrin, "register_analyzed_project", {
      analysis: { ...(await call<object>(dovrin, "analyze_project", { path: projectFolder(root, "fresh") })), name: "Fresh" },
    });
    const { page } = await openPage(browser, dovrin, "/projects");
    const card = page.locator(`[data-project-id="${other.id}"]`);
    await expect.poll(() => card.locator(".project-last-worked").textContent()).toBe("Never");
    await card.getByRole("button", { name: "Resume" }).click();
    await expect.poll(() => card.locator(".project-last-worked").textContent()).toBe("Today");
    await page.close();
  });

  it("shows a description's Markdown as its text on the card, the page and in the launcher", async () => {
    const plain = "A storefront with docs.";
    const { page } = await openPage(browser, dovrin, "/projects");
    await expect.poll(() => page.locator(`[data-project-id="${shopId}"] .project-card-description`).textContent()).toBe(plain);
    await page.evaluate((id) => (location.hash = `#/projects/${id}`), shopId);
    await expect.poll(() => page.locator(".detail-description").textContent()).toBe(plain);
    await page.close();
    const launcher = await browser.context.newPage();
    await launcher.goto(dovrin.launcherUrl);
    await launcher.locator(".launcher-search").fill("shop");
    await expect.poll(() => launcher.locator(".launcher-detail-summary").textContent()).toBe(plain);
    await launcher.close();
  });

  it("counts one agent session in the singular, in both languages", async () => {
    const file = join(root, "home", ".claude", "projects", shopPath.replace(/\//g, "-"), "one.jsonl");
    mkdirSync(join(file, ".."), { recursive: true });
    writeFileSync(file, `${JSON.stringify({ sessionId: "s1", timestamp: "2024-05-01T10:00:00Z", type: "user", message: { content: "hi" } })}\n`);
    const { page } = await openPage(browser, dovrin, `/projects/${shopId}?tab=agent-sessions`);
    const claude = page.locator(".agent-sessions-source", { hasText: "Claude" }).locator(".agent-sessions-source-state");
    await expect.poll(() => claude.textContent()).toBe("1 session");
    await call(dovrin, "set_setting", { key: "language", value: "ja" });
    await page.reload();
    await expect.poll(() => claude.textContent()).toBe("1件のセッション");
    await page.close();
  });

  it("keeps the Japanese labels of the overview in a column as wide as the longest, the values in line", async () => {
    await call(dovrin, "set_setting", { key: "language", value: "ja" });
    const { page } = await openPage(browser, dovrin, `/projects/${shopId}?tab=overview`);
    await page.getByText("パッケージマネージャー").first().waitFor();
    const rows = await page.locator(".fact").evaluateAll((facts) =>
      facts.map((f) => {
        const [dt, dd] = [f.querySelector("dt")!.getBoundingClientRect(), f.querySelector("dd")!.getBoundingClientRect()];
        return { labelRight: dt.right, valueLeft: dd.left };
      }),
    );
    expect(rows.length).toBeGreaterThan(3);
    for (const row of rows) expect(row.labelRight).toBeLessThanOrEqual(row.valueLeft);
    const firstColumn = rows.filter((_, i) => i % 2 === 0).map((r) => Math.round(r.valueLeft));
    expect(new Set(firstColumn).size).toBe(1);
    await call(dovrin, "set_setting", { key: "language", value: "en" });
    await page.close();
  });

  it("shows a card's badges whole: those that do not fit are left out, none is cut at the edge", async () => {
    for (const tag of ["frontend", "backend", "payments", "storefront", "customer-facing", "critical"]) {
      await call(dovrin, "add_project_tag", { projectId: shopId, name: tag });
    }
    const { page } = await openPage(browser, dovrin, "/projects");
    const badges = page.locator(`[data-project-id="${shopId}"] .project-badges`);
    await expect.poll(() => badges.locator(".badge").count()).toBeGreaterThan(5);
    // A badge on the shown line ends inside the card and shows its whole text.
    const cut = await badges.evaluate((row) => {
      const box = row.getBoundingClientRect();
      return [...row.querySelectorAll<HTMLElement>(".badge")]
        .filter((b) => {
          const r = b.getBoundingClientRect();
          return r.top < box.bottom && (r.right > box.right + 0.5 || b.scrollWidth > b.clientWidth + 1);
        })
        .map((b) => b.textContent);
    });
    expect(cut).toEqual([]);
    await page.close();
  });
});

describe("the Agent page", () => {
  it("keeps its title and Refresh inside the content area, away from its edges", async () => {
    const { page } = await openPage(browser, dovrin, "/ai-config");
    const refresh = page.getByRole("button", { name: "Refresh" });
    await refresh.waitFor();
    const [button, title, content] = await Promise.all([
      refresh.boundingBox(),
      page.locator(".agent-overview h1").boundingBox(),
      page.locator(".app-content").boundingBox(),
    ]);
    expect(content!.x + content!.width - (button!.x + button!.width)).toBeGreaterThanOrEqual(16);
    expect(title!.x - content!.x).toBeGreaterThanOrEqual(16);
    await page.close();
  });
});

describe("the run log", () => {
  async function finishedRun(page: Page) {
    await page.locator(`[data-project-id="${shopId}"]`).getByRole("button", { name: "Resume" }).click();
    await page.locator(".run-log-drawer .run-status-failed").waitFor();
  }

  it("has its toggle at the top right, which closes and opens the drawer", async () => {
    const { page } = await openPage(browser, dovrin, "/projects");
    expect(await page.locator(".run-log-toggle").count()).toBe(0);
    await finishedRun(page);
    const toggle = page.locator(".run-log-toggle");
    const [place, content] = await Promise.all([toggle.boundingBox(), page.locator(".app-content").boundingBox()]);
    expect(place!.y - content!.y).toBeLessThan(40);
    expect(content!.x + content!.width - (place!.x + place!.width)).toBeLessThan(24);
    expect(await toggle.getAttribute("title")).toBe("Hide run logs");
    await toggle.click();
    await page.locator(".run-log-drawer").waitFor({ state: "detached" });
    expect(await toggle.getAttribute("title")).toBe("Show run logs");
    await toggle.click();
    await page.locator(".run-log-drawer").waitFor();
    await page.close();
  });

  it("open on a short window, leaves the page's last control reachable above it", async () => {
    const { page } = await openPage(browser, dovrin, "/projects");
    await page.setViewportSize({ width: 1100, height: 600 });
    await finishedRun(page);
    await page.evaluate((id) => (location.hash = `#/projects/${id}?tab=overview`), shopId);
    const last = page.getByRole("button", { name: "Delete Project" });
    await last.waitFor();
    await page.locator(".content-scroll").evaluate((el) => el.scrollTo(0, el.scrollHeight));
    const [button, drawer] = await Promise.all([last.boundingBox(), page.locator(".run-log-drawer").boundingBox()]);
    expect(button!.y + button!.height).toBeLessThanOrEqual(drawer!.y);
    await page.close();
  });
});

describe("an unknown route", () => {
  it("says there is no such page and leads back to Projects", async () => {
    const { page } = await openPage(browser, dovrin, "/no-such-page");
    await page.getByRole("heading", { name: "Page not found" }).waitFor();
    await page.getByRole("link", { name: "Projects" }).last().click();
    await page.waitForFunction(() => location.hash === "#/projects");
    await page.close();
  });
});
