import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { pageClientScript, startChromium, startDovrin, type Browser, type Dovrin } from "./harness";

let dovrin: Dovrin;
let browser: Browser;

beforeAll(async () => {
  [dovrin, browser] = await Promise.all([startDovrin(), startChromium()]);
});

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
});

async function openMain(): Promise<{ page: Page; errors: Error[] }> {
  const page = await browser.context.newPage();
  const errors: Error[] = [];
  page.on("pageerror", (e) => errors.push(e));
  await page.goto(dovrin.mainUrl);
  await page.waitForSelector(".sidebar");
  return { page, errors };
}

type Client = typeof import("../src/bridge/commands") & { services: typeof import("../src/bridge/services") };

async function withClient(page: Page) {
  await page.addScriptTag({ content: await pageClientScript() });
}

/** Runs a command through the page's client; its error text, or "ok". */
async function call(page: Page, command: string, args: object): Promise<string> {
  return page.evaluate(
    ([c, a]) =>
      (window as unknown as { dovrinClient: { invoke: (c: string, a: object) => Promise<unknown> } }).dovrinClient
        .invoke(c as string, a as object)
        .then(
          () => "ok",
          (e: Error) => e.message,
        ),
    [command, args] as const,
  );
}

describe("the served page", () => {
  it("lands on #/projects with the title and the sidebar, every asset from the binary", async () => {
    const page = await browser.context.newPage();
    const failed: string[] = [];
    const errors: Error[] = [];
    page.on("pageerror", (e) => errors.push(e));
    page.on("response", (r) => {
      if (r.request().resourceType() !== "fetch" && r.status() !== 200) failed.push(`${r.status()} ${r.url()}`);
    });
    await page.goto(dovrin.mainUrl);
    await page.waitForSelector(".sidebar");
    expect(await page.title()).toBe("Dovrin");
    expect(new URL(page.url()).hash).toBe("#/projects");
    const labels = await page.locator(".sidebar .nav-item").allTextContents();
    expect(labels).toEqual(["Projects", "Notes", "Scan", "Ports", "Agent", "Settings"]);
    expect(await page.locator(".nav-item-active").textContent()).toBe("Projects");
    expect(failed).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  });

  it("marks the launcher document and applies the theme setting there", async () => {
    const page = await browser.context.newPage();
    await page.goto(dovrin.launcherUrl);
    await page.waitForSelector(".launcher-shell");
    const root = await page.evaluate(() => ({
      classes: document.documentElement.className,
      theme: document.documentElement.getAttribute("data-theme"),
      sidebar: document.querySelector(".sidebar") !== null,
    }));
    expect(root).toEqual({ classes: "launcher-document", theme: "system", sidebar: false });
    await page.close();
  });
});

describe("the bridge's refusals, as the page meets them", () => {
  it("refuses calls without a valid token, outside the grants, and reads of paths never picked", async () => {
    const { page } = await openMain();
    const statuses = await page.evaluate(async () => {
      const token = new URLSearchParams(location.search).get("token")!;
      const post = (command: string, headers: Record<string, string>, body = "{}") =>
        fetch(`/ipc/${encodeURIComponent(command)}`, { method: "POST", headers: { "Content-Type": "application/json", ...headers }, body }).then(
          async (r) => [r.status, await r.text()] as const,
        );
      return {
        noToken: await post("list_projects", {}),
        wrongToken: await post("list_projects", { "X-Dovrin-Token": token.replace(/.$/, (c) => (c === "0" ? "1" : "0")) }),
        closeWindow: await post("plugin:window|close", { "X-Dovrin-Token": token }),
        readUnpicked: await post("plugin:fs|read_text_file", { "X-Dovrin-Token": token }, JSON.stringify({ path: "/etc/passwd" })),
        granted: await post("plugin:app|version", { "X-Dovrin-Token": token }),
      };
    });
    expect(statuses.noToken[0]).toBe(403);
    expect(statuses.wrongToken[0]).toBe(403);
    expect(statuses.closeWindow[0]).toBe(403);
    expect(statuses.readUnpicked[0]).toBe(403);
    expect(statuses.readUnpicked[1]).not.toContain("root:");
    expect(statuses.granted).toEqual([200, '"0.1.0"']);

    const socket = await page.evaluate(
      () =>
        new Promise<string>((resolve) => {
          const ws = new WebSocket(`ws://${location.host}/events?token=wrong`);
          ws.onopen = () => resolve("open");
          ws.onerror = () => resolve("refused");
        }),
    );
    expect(socket).toBe("refused");
    await page.close();
  });
});

describe("the command client against the native side", () => {
  it("creates a project and reads it back with the exact argument keys", async () => {
    const { page } = await openMain();
    await withClient(page);
    const result = await page.evaluate(async () => {
      const { api } = (window as unknown as { dovrinClient: Client }).dovrinClient;
      const created = await api.createProject({
        name: "Alpha",
        localPath: "/tmp/alpha",
        description: "first",
        githubUrl: "",
        productionUrl: "https://alpha.example",
      });
      const got = await api.getProject(created.id);
      const listed = await api.listProjects();
      const missing = await api.getProject(999_999).then(
        () => "found",
        (e: Error) => e.message,
      );
      return { created, got, listed, missing };
    });
    expect(result.created).toMatchObject({
      name: "Alpha",
      localPath: "/tmp/alpha",
      description: "first",
      githubUrl: "",
      productionUrl: "https://alpha.example",
    });
    expect(result.got).toEqual(result.created);
    expect(result.listed.map((p) => p.id)).toContain(result.created.id);
    expect(result.missing).not.toBe("found");
    await page.close();
  });

  it("reads the application version through the framework service", async () => {
    const { page } = await openMain();
    await withClient(page);
    const version = await page.evaluate(() => (window as unknown as { dovrinClient: Client }).dovrinClient.services.getVersion());
    expect(version).toBe("0.1.0");
    const glass = await page.evaluate(() =>
      (window as unknown as { dovrinClient: Client }).dovrinClient.services
        .setGlassEffect("main", { cornerRadius: 12, tintColor: "#F6F3F84D", variant: 16 })
        .then(() => "ok"),
    );
    expect(glass).toBe("ok");
    await page.close();
  });
});

describe("languages and theme in the browser", () => {
  it("falls back to English for an unknown stored language", async () => {
    const { page } = await openMain();
    await page.evaluate(() => localStorage.setItem("lang", "fr"));
    await page.reload();
    await page.waitForSelector(".sidebar");
    expect(await page.locator(".nav-item").first().textContent()).toBe("Projects");
    await page.close();
  });

  it("switches the visible texts to Japanese with the setting ja", async () => {
    const { page } = await openMain();
    await withClient(page);
    expect(await call(page, "set_setting", { key: "language", value: "ja" })).toBe("ok");
    await page.reload();
    await page.waitForFunction(() => document.querySelector(".nav-item")?.textContent === "プロジェクト");
    const labels = await page.locator(".sidebar .nav-item").allTextContents();
    expect(labels).toEqual(["プロジェクト", "ノート", "スキャン", "ポート", "エージェント", "設定"]);
    expect(await page.evaluate(() => localStorage.getItem("lang"))).toBe("ja");
    await withClient(page);
    expect(await call(page, "set_setting", { key: "language", value: "en" })).toBe("ok");
    await page.close();
  });

  it("starts with a stored dark theme and ends light when the setting is light", async () => {
    const { page } = await openMain();
    await withClient(page);
    expect(await call(page, "set_setting", { key: "theme", value: "light" })).toBe("ok");
    await page.evaluate(() => localStorage.setItem("dovrin.theme", "dark"));
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
    expect(await page.evaluate(() => localStorage.getItem("dovrin.theme"))).toBe("light");
    await page.close();
  });
});
