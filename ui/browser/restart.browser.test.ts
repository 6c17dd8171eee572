// What the page keeps across a restart of the real binary, in chromium with
// one profile: the theme and the language from the first frame (the origin
// stays the same, so local storage survives), and the launcher in the
// language chosen in Settings.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { freePort, pageClientScript, startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { call } from "./fixtures";

let root: string;
let browser: Browser;
let dovrin: Dovrin | null = null;

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), "dovrin-restart-"));
  browser = await startChromium();
});

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
  rmSync(root, { recursive: true, force: true });
});

/** Holds every answer of `get_settings` until the returned release runs: what shows meanwhile comes from the page alone. */
async function holdSettings(page: Page): Promise<() => void> {
  let release!: () => void;
  const released = new Promise<void>((r) => (release = r));
  await page.route("**/ipc/get_settings", async (route) => {
    await released;
    await route.continue();
  });
  return release;
}

describe("a restart", () => {
  it("keeps the origin, the dark theme and Japanese from the first frame, in both windows", async () => {
    // The port kept for the restart is one that no other program takes meanwhile.
    const dataFolder = join(root, "data", "dev.dovrin.app");
    mkdirSync(dataFolder, { recursive: true, mode: 0o700 });
    writeFileSync(join(dataFolder, "bridge-port"), `${await freePort()}\n`);
    dovrin = await startDovrin({ root });
    const firstOrigin = dovrin.origin;
    const settings = await browser.context.newPage();
    await settings.goto(`${dovrin.mainUrl.split("#")[0]}#/settings`);
    await settings.locator("select[name=theme]").selectOption("dark");
    await settings.locator("select[name=language]").selectOption("ja");
    await settings.waitForFunction(() => localStorage.getItem("lang") === "ja" && localStorage.getItem("dovrin.theme") === "dark");
    await expect.poll(() => call<Record<string, string>>(dovrin!, "get_settings")).toMatchObject({ theme: "dark", language: "ja" });
    await settings.close();
    await dovrin.stop();

    dovrin = await startDovrin({ root });
    expect(dovrin.origin).toBe(firstOrigin);
    const main = await browser.context.newPage();
    const releaseMain = await holdSettings(main);
    await main.goto(dovrin.mainUrl);
    await main.waitForSelector(".sidebar");
    expect(await main.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
    expect(await main.locator(".nav-item").first().textContent()).toBe("プロジェクト");
    releaseMain();

    const launcher = await browser.context.newPage();
    const releaseLauncher = await holdSettings(launcher);
    await launcher.goto(dovrin.launcherUrl);
    await launcher.waitForSelector(".launcher-search");
    expect(await launcher.getAttribute(".launcher-search", "placeholder")).toBe("プロジェクトを検索...");
    expect(await launcher.evaluate(() => document.documentElement.lang)).toBe("ja");
    releaseLauncher();
    await Promise.all([main.close(), launcher.close()]);
  });

  it("the launcher follows a language changed while it stays loaded, when it is shown again", async () => {
    dovrin ??= await startDovrin({ root });
    await call(dovrin, "set_setting", { key: "language", value: "ja" });
    const launcher = await browser.context.newPage();
    await launcher.goto(dovrin.launcherUrl);
    await launcher.waitForFunction(() => document.querySelector<HTMLInputElement>(".launcher-search")?.placeholder === "プロジェクトを検索...");

    await call(dovrin, "set_setting", { key: "language", value: "en" });
    // As the shell does each time it shows the launcher.
    await launcher.addScriptTag({ content: await pageClientScript() });
    await launcher.evaluate(() =>
      (window as unknown as { dovrinClient: { invoke: (c: string, a: object) => Promise<unknown> } }).dovrinClient.invoke("plugin:event|emit_to", {
        target: "launcher",
        event: "launcher-opened",
        payload: null,
      }),
    );
    await launcher.waitForFunction(() => document.querySelector<HTMLInputElement>(".launcher-search")?.placeholder === "Search projects...");
    // Headless, no global shortcut registers and no tray shows: the footer points to `dovrin --launcher`.
    await launcher.locator(".launcher-footer", { hasText: "Bind a key to dovrin --launcher in the desktop's keyboard settings" }).waitFor();
    await launcher.close();
  });
});
