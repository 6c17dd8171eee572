// A token in a project's git remote never reaches the page, a backup or the
// browser: neither from a fresh analysis nor from a row an older version
// stored with the token in it.
import { HANG_MS } from "../src/test/hang";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { Page } from "playwright-core";
import { recordingUrlOpener, startChromium, startDovrin, type Browser, type Dovrin, type UrlOpener } from "./harness";
import { callApi, openPage } from "./views";

const TOKEN = "ghp_SECRETTOKEN123";
const REMOTE = `https://alice:${TOKEN}@github.com/alice/app.git`;

let dovrin: Dovrin;
let browser: Browser;
let root: string;
let opener: UrlOpener;
let analysed: number;
let stored: number;
// Every answer of the native side that a page of this file received, read
// as it comes in (one whose page closed first stays unread).
const answers: Promise<string>[] = [];

const gitEnv = { ...process.env, GIT_CONFIG_GLOBAL: "/dev/null", GIT_CONFIG_NOSYSTEM: "1" };

function repoWithRemote(dir: string, remote: string): string {
  mkdirSync(dir, { recursive: true });
  execFileSync("git", ["init", "-q", dir], { env: gitEnv });
  execFileSync("git", ["-C", dir, "remote", "add", "origin", remote], { env: gitEnv });
  return dir;
}

async function page(route: string): Promise<Page> {
  return (await openPage(browser, dovrin, route)).page;
}

const opened = () => opener.opened();

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), "dovrin-secrets-"));
  opener = recordingUrlOpener(root);
  [dovrin, browser] = await Promise.all([startDovrin({ env: { PATH: `${opener.bin}:${process.env.PATH}` } }), startChromium()]);
  browser.context.on("response", (response) => {
    if (response.url().includes("/ipc/")) answers.push(response.text().catch((e: Error) => `unread: ${e.message}`));
  });

  const p = await page("/projects");
  const fresh = repoWithRemote(join(root, "fresh"), REMOTE);
  const analysis = await callApi(p, (api, dir) => api.analyzeProject(dir), fresh);
  expect(analysis.githubUrl).toBe("https://github.com/alice/app");
  analysed = (await callApi(p, (api, a) => api.registerAnalyzedProject(a), analysis)).id;

  // A row as an older version stored it, token and all.
  const old = repoWithRemote(join(root, "old"), REMOTE);
  stored = (await callApi(p, (api, dir) => api.createProject({ name: "Old", localPath: dir }), old)).id;
  const database = join(dovrin.dataHome, "dev.dovrin.app", "dovrin.sqlite3");
  execFileSync("sqlite3", [database, `UPDATE projects SET github_url='https://alice:${TOKEN}@github.com/alice/old' WHERE id=${stored}`]);
  await p.close();
});

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
  if (root) rmSync(root, { recursive: true, force: true });
});

describe("a token in a git remote", () => {
  it("is not in the projects list", async () => {
    const p = await page("/projects");
    await p.getByText("Old").first().waitFor();
    const projects = await callApi(p, (api) => api.listProjects(), null);
    expect(projects.map((x) => x.githubUrl).sort()).toEqual(["https://github.com/alice/app", "https://github.com/alice/old"]);
    expect(await p.content()).not.toContain(TOKEN);
    await p.close();
  });

  it.each([
    ["analysed", () => analysed, "https://github.com/alice/app"],
    ["stored", () => stored, "https://github.com/alice/old"],
  ])("is neither shown nor opened for the %s project", async (_, id, url) => {
    const p = await page(`/projects/${id()}`);
    const github = p.getByRole("button", { name: "GitHub", exact: true });
    await github.waitFor();
    expect(await p.content()).not.toContain(TOKEN);
    const before = opened().length;
    await github.click();
    await vi.waitFor(() => expect(opened().length).toBe(before + 1), { timeout: HANG_MS, interval: 50 });
    expect(opened().at(-1)).toBe(url);

    // The Git tab shows the remote itself.
    await p.evaluate((route) => (location.hash = route), `#/projects/${id()}?tab=git`);
    await p.locator(".git-status code").first().waitFor();
    expect(await p.locator(".git-status code").first().textContent()).toBe("https://github.com/alice/app.git");
    expect(await p.content()).not.toContain(TOKEN);
    await p.close();
  });

  it("is not in a backup, also after a rescan", async () => {
    const p = await page("/settings");
    const before = await callApi(p, (api) => api.createBackup("test"), null);
    expect(before).toContain("https://github.com/alice/old");
    expect(before).not.toContain(TOKEN);
    await callApi(p, (api) => api.rescanAllProjects(), null);
    const after = await callApi(p, (api) => api.createBackup("test"), null);
    expect(after).toContain("https://github.com/alice/old");
    expect(after).not.toContain(TOKEN);
    await p.close();
  });

  it("reached the page in no answer at all", async () => {
    const texts = await Promise.all(answers);
    expect(texts.length).toBeGreaterThan(0);
    expect(texts.filter((a) => a.includes(TOKEN))).toEqual([]);
    expect(opened().filter((u) => u.includes(TOKEN))).toEqual([]);
  });
});
