import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { callApi, openPage } from "./views";

// Every dialog of a dovrin started here picks this one file.
let work: string;
let pick: string;
let browser: Browser;
const running: Dovrin[] = [];

async function start(root: string): Promise<Dovrin> {
  const dovrin = await startDovrin({ root, dialogPick: pick });
  running.push(dovrin);
  return dovrin;
}

async function stop(dovrin: Dovrin) {
  await dovrin.stop();
  running.splice(running.indexOf(dovrin), 1);
}

beforeAll(async () => {
  work = mkdtempSync(join(tmpdir(), "dovrin-settings-"));
  pick = join(work, "picked.json");
  browser = await startChromium();
});

afterAll(async () => {
  await Promise.all([browser?.close(), ...running.map((d) => d.stop())]);
  rmSync(work, { recursive: true, force: true });
});

async function openSettings(dovrin: Dovrin): Promise<Page> {
  const { page } = await openPage(browser, dovrin, "/settings");
  await page.locator('[data-view="settings"] select[name="language"]').waitFor();
  return page;
}

/** The catalogue as the commands report it, images included. */
async function catalogue(page: Page) {
  return callApi(
    page,
    async (api) => {
      const projects = await api.listProjects();
      const notes = await api.listAllNotes();
      const images: string[] = [];
      for (const note of notes) for (const m of note.body.matchAll(/noteimg:(\d+)/g)) images.push(await api.getNoteImage(Number(m[1])));
      return { projects, notes, images };
    },
    null,
  );
}

describe("settings", () => {
  it("shows the defaults for an empty map", async () => {
    const dovrin = await start(join(work, "defaults"));
    const page = await openSettings(dovrin);
    const values = await page.evaluate(() => {
      const value = (name: string) => (document.querySelector(`[name="${name}"]`) as HTMLInputElement).value;
      const boxes = [...document.querySelectorAll<HTMLInputElement>('.settings-page input[type="checkbox"]')].map((b) => b.checked);
      const labels = [...document.querySelectorAll<HTMLInputElement>(".category-row input[aria-label]")].map((i) => i.value);
      return {
        language: value("language"),
        editor: value("defaultEditor"),
        theme: value("theme"),
        terminal: value("terminalApp"),
        dir: value("defaultProjectDir"),
        boxes,
        labels,
      };
    });
    expect(values).toEqual({
      language: "en",
      editor: "vscode",
      theme: "system",
      terminal: "Terminal",
      dir: "",
      boxes: Array(15).fill(true),
      labels: ["Idea", "Bug"],
    });
    await page.getByText("0.1.0", { exact: true }).waitFor();
    await page.close();
    await stop(dovrin);
  });

  it("switches language and theme at once, and both survive a restart", async () => {
    const root = join(work, "restart");
    let dovrin = await start(root);
    let page = await openSettings(dovrin);
    await page.selectOption('select[name="language"]', "ja");
    await page.waitForFunction(() => document.querySelector<HTMLElement>("h1.page-title")?.innerText.trim() === "設定");
    await page.waitForFunction(() => document.querySelector(".nav-item")?.textContent === "プロジェクト");
    await page.selectOption('select[name="theme"]', "dark");
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    await page.waitForFunction(async () => {
      const api = (window as unknown as { dovrinClient: { api: { getSettings(): Promise<Record<string, string>> } } }).dovrinClient.api;
      const s = await api.getSettings();
      return s.language === "ja" && s.theme === "dark";
    });
    await page.close();
    await stop(dovrin);

    // The page's local storage forgotten: only the stored settings can bring
    // the choices back (restart.browser.test.ts shows the origin kept).
    dovrin = await start(root);
    page = await openSettings(dovrin);
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    await page.waitForFunction(() => document.querySelector(".nav-item")?.textContent === "プロジェクト");
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    expect(await page.inputValue('select[name="language"]')).toBe("ja");
    expect(await page.inputValue('select[name="theme"]')).toBe("dark");
    await page.close();
    await stop(dovrin);
  });

  it("gives two categories named Code Review the keys code_review and code_review_2", async () => {
    const dovrin = await start(join(work, "categories"));
    const page = await openSettings(dovrin);
    const field = page.getByPlaceholder("New category name");
    await field.fill("Code Review");
    await field.press("Enter");
    await field.fill("Code Review");
    await page.getByRole("button", { name: "Add", exact: true }).click();
    await page.getByRole("button", { name: "Save categories" }).click();
    await page.getByRole("button", { name: "Save categories" }).waitFor({ state: "detached" });
    await page.waitForFunction(async () => {
      const api = (window as unknown as { dovrinClient: { api: { getSettings(): Promise<Record<string, string>> } } }).dovrinClient.api;
      return (await api.getSettings()).noteCategories !== undefined;
    });
    const stored = JSON.parse((await callApi(page, (api) => api.getSettings(), null)).noteCategories);
    expect(stored).toEqual([
      { key: "idea", label: "Idea" },
      { key: "bug", label: "Bug" },
      { key: "code_review", label: "Code Review" },
      { key: "code_review_2", label: "Code Review" },
    ]);
    await page.close();
    await stop(dovrin);
  });
});

describe("backup and restore", () => {
  it("writes a backup that a fresh data folder restores into the same catalogue, after asking", async () => {
    const source = await start(join(work, "source"));
    let page = await openSettings(source);
    await callApi(
      page,
      async (api) => {
        const a = await api.createProject({ name: "Alpha", localPath: "/tmp/backup-alpha", description: "first" });
        await api.createProject({ name: "Beta", localPath: "/tmp/backup-beta", githubUrl: "https://github.com/x/beta" });
        await api.addProjectTag(a.id, "kept");
        const image = await api.importNoteImageBytes(
          "image/png",
          "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
        );
        await api.createProjectNote(a.id, "With image", `look ![x](noteimg:${image})`, "idea");
        await api.setSetting("terminalApp", "Warp");
      },
      null,
    );
    const before = await catalogue(page);
    await page.getByRole("button", { name: "Create Backup" }).click();
    await page.getByText("Backup saved").waitFor();
    expect(JSON.parse(readFileSync(pick, "utf8")).format).toBe("dovrin-backup");
    await page.close();
    await stop(source);

    const target = await start(join(work, "target"));
    page = await openSettings(target);
    // Declining the question reads nothing and restores nothing. A request the
    // page sent on declining would be seen before those of the check that follows.
    const sent: string[] = [];
    page.on("request", (r) => sent.push(decodeURIComponent(new URL(r.url()).pathname)));
    await page.getByRole("button", { name: "Restore from Backup" }).click();
    await page.getByText("Restore from backup?").waitFor();
    await page.getByText("This will permanently replace ALL current data").waitFor();
    await page.getByRole("alertdialog").getByRole("button", { name: "Cancel" }).click();
    expect((await catalogue(page)).projects).toEqual([]);
    expect(sent.filter((path) => /restore_backup|read_text_file/.test(path))).toEqual([]);
    expect(sent).toContain("/ipc/list_projects");

    await page.getByRole("button", { name: "Restore from Backup" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Restore", exact: true }).click();
    await page.getByText("Restore complete").waitFor();
    const after = await catalogue(page);
    expect(after).toEqual(before);
    expect(after.images).toHaveLength(1);
    await page.waitForFunction(() => (document.querySelector('select[name="terminalApp"]') as HTMLSelectElement).value === "Warp");

    // A file that is not a backup: the native refusal after the prefix, and the data stay.
    writeFileSync(pick, JSON.stringify({ format: "something-else", projects: [] }));
    await page.getByRole("button", { name: "Restore from Backup" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Restore", exact: true }).click();
    const failure = page.getByRole("alert");
    await failure.waitFor();
    expect(await failure.textContent()).toBe("Restore failed: This file is not a Dovrin backup.");
    expect(await catalogue(page)).toEqual(before);
    expect(existsSync(pick)).toBe(true);
    await page.close();
    await stop(target);
  });
});
