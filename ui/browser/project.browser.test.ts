import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { callApi, gitFixture, openPage } from "./views";

let dovrin: Dovrin;
let browser: Browser;
let fixtures: string;
let repoId: number;

beforeAll(async () => {
  fixtures = mkdtempSync(join(tmpdir(), "dovrin-detail-"));
  [dovrin, browser] = await Promise.all([startDovrin(), startChromium()]);
  const { page } = await openPage(browser, dovrin);
  const repo = gitFixture(join(fixtures, "repo"), 3);
  repoId = (await callApi(page, (api, path) => api.createProject({ name: "Repo", localPath: path, description: "three changes" }), repo)).id;
  await page.close();
});

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
  rmSync(fixtures, { recursive: true, force: true });
});

const shownTab = (page: Page) => page.locator(".detail-tab").getAttribute("data-tab");

describe("the project page's tabs", () => {
  it.each([
    ["?tab=bogus", "overview"],
    ["", "overview"],
    ["?tab=overview", "overview"],
    ["?tab=launch", "launch"],
    ["?tab=git", "git"],
    ["?tab=files", "files"],
    ["?tab=readme", "readme"],
    ["?tab=terminal", "terminal"],
    ["?tab=ai-config", "ai-config"],
    ["?tab=agent-sessions", "agent-sessions"],
  ])("the address %j opens the %s tab", async (query, tab) => {
    const { page, errors } = await openPage(browser, dovrin, `/projects/${repoId}${query}`);
    await page.locator(".detail-tab").waitFor();
    expect(await shownTab(page)).toBe(tab);
    expect(errors).toEqual([]);
    await page.close();
  });

  it("follows a later change of ?tab= and lists only the built tabs", async () => {
    const { page } = await openPage(browser, dovrin, `/projects/${repoId}?tab=launch`);
    await page.getByText("Pre-launch Diagnostics").waitFor();
    await page.evaluate((id) => (location.hash = `#/projects/${id}?tab=overview`), repoId);
    await page.waitForFunction(() => document.querySelector(".detail-tab")?.getAttribute("data-tab") === "overview");
    expect(await page.locator(".tabnav > *").allTextContents()).toEqual(["Overview", "Code", "Agent", "Run", "Infra", "Repo", "Env Vars", "Notes"]);
    await page.close();
  });

  const GROUPS = ["Code", "Agent", "Run", "Infra", "Repo"];
  const focusedItem = (page: Page) =>
    page.evaluate(() => (document.activeElement?.getAttribute("role") === "menuitem" ? document.activeElement.textContent : null));
  const ringedTrigger = (page: Page, name: string) =>
    page.evaluate((n) => {
      const el = document.activeElement;
      return (
        el?.getAttribute("aria-haspopup") === "menu" &&
        el.textContent === n &&
        el.matches(":focus-visible") &&
        getComputedStyle(el).outlineStyle !== "none"
      );
    }, name);

  it.each(["Enter", " ", "ArrowDown"])(
    "walks every tab group's menu opened with %j by the arrow keys, Home, End and Escape, and a chosen item leaves the focus on its button",
    async (opener) => {
      const { page } = await openPage(browser, dovrin, `/projects/${repoId}`);
      for (const group of GROUPS) {
        const trigger = page.getByRole("button", { name: group, exact: true });
        await trigger.focus();
        await page.keyboard.press(opener);
        await page.getByRole("menu").waitFor();
        const items = await page.getByRole("menuitem").allTextContents();
        await expect.poll(() => focusedItem(page), { message: group }).toBe(items[0]);
        const steps: Array<[string, string]> = [
          ["ArrowDown", items[1]],
          ["End", items.at(-1)!],
          ["ArrowDown", items[0]],
          ["ArrowUp", items.at(-1)!],
          ["Home", items[0]],
        ];
        for (const [key, expected] of steps) {
          await page.keyboard.press(key);
          expect(await focusedItem(page), `${group} ${key}`).toBe(expected);
        }
        await page.keyboard.press("Escape");
        await page.getByRole("menu").waitFor({ state: "detached" });
        expect(await ringedTrigger(page, group), `${group} after Escape`).toBe(true);

        // Chosen with Enter: that tab shows, and the focus is on the group's button with its ring.
        await page.keyboard.press(opener);
        await expect.poll(() => focusedItem(page), { message: group }).toBe(items[0]);
        await page.keyboard.press("ArrowDown");
        await page.keyboard.press("Enter");
        await page.getByRole("menu").waitFor({ state: "detached" });
        await expect.poll(() => page.locator(".detail-tab").getAttribute("data-tab")).not.toBe("overview");
        expect(await ringedTrigger(page, group), `${group} after choosing ${items[1]}`).toBe(true);
        await page.getByRole("button", { name: "Overview", exact: true }).click();
      }
      // Opened upwards, a menu starts at its last item.
      await page.getByRole("button", { name: "Run", exact: true }).focus();
      await page.keyboard.press("ArrowUp");
      const items = await page.getByRole("menuitem").allTextContents();
      await expect.poll(() => focusedItem(page)).toBe(items.at(-1));
      await page.close();
    },
  );

  it("moves the focus into a menu opened by a click, and closes it when Tab leaves it", async () => {
    const { page } = await openPage(browser, dovrin, `/projects/${repoId}`);
    await page.getByRole("button", { name: "Code", exact: true }).click();
    await expect.poll(() => focusedItem(page)).toBe("Files");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.getByRole("menu").waitFor({ state: "detached" });
    await page.close();
  });

  it("reaches every built tab by keyboard", async () => {
    const { page } = await openPage(browser, dovrin, `/projects/${repoId}`);
    await page.locator(".tabnav").waitFor();
    await page.getByRole("button", { name: "Overview", exact: true }).focus();
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await page.getByRole("menuitem", { name: "Files" }).waitFor();
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector(".detail-tab")?.getAttribute("data-tab") === "files");
    await page.getByRole("button", { name: "Overview", exact: true }).focus();
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await page.getByRole("menuitem", { name: "Launch" }).waitFor();
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector(".detail-tab")?.getAttribute("data-tab") === "launch");
    await page.getByRole("button", { name: "Overview", exact: true }).focus();
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector(".detail-tab")?.getAttribute("data-tab") === "overview");
    await page.close();
  });
});

describe("diagnostics", () => {
  it("shows a git fixture's three uncommitted changes in the page's own wording", async () => {
    const { page } = await openPage(browser, dovrin, `/projects/${repoId}?tab=launch`);
    await page.getByText('Click "Run Diagnostics" to check the project status.').waitFor();
    await page.getByRole("button", { name: "Run Diagnostics" }).click();
    const git = page.locator('.diagnostic[data-key="git"]');
    await git.waitFor();
    expect(await git.locator(".diagnostic-label").textContent()).toBe("Git status");
    expect(await git.locator(".diagnostic-detail").textContent()).toBe("3 uncommitted changes");
    expect(await page.locator(".diagnostics-list").textContent()).not.toContain("change(s)");
    await page.close();
  });
});

describe("resume from the project page", () => {
  const command = (workingDirectory: string | null) => ({
    name: "Dev",
    command: "echo ready",
    workingDirectory,
    commandType: "dev",
    description: "",
    isDefault: true,
    requireConfirmation: false,
  });

  it("shows the result with its warnings, and the diagnostics only on request", async () => {
    const { page, errors } = await openPage(browser, dovrin);
    await callApi(page, (api) => api.setSetting("openEditorOnResume", "false"), null);
    const dir = gitFixture(join(fixtures, "warned"), 2);
    const id = (await callApi(page, (api, path) => api.createProject({ name: "Warned", localPath: path, description: "" }), dir)).id;
    await callApi(page, (api, [projectId, input]) => api.createProjectCommand(projectId, input), [id, command(null)] as const);
    await page.evaluate((projectId) => (location.hash = `#/projects/${projectId}`), id);
    await page.locator(".detail-actions").getByRole("button", { name: "Resume", exact: true }).click();
    const banner = page.locator(".resume-banner");
    await banner.waitFor();
    expect(await banner.getAttribute("class")).toContain("resume-banner-ok");
    expect(await banner.locator(".resume-banner-message").textContent()).toBe("Started with 1 warning(s) — check the diagnostics");
    expect(await banner.locator(".diagnostics-list").count()).toBe(0);
    await banner.getByRole("button", { name: "Show diagnostics" }).click();
    expect(await banner.locator('.diagnostic[data-key="git"] .diagnostic-detail').textContent()).toBe("2 uncommitted changes");
    await banner.getByRole("button", { name: "Hide diagnostics" }).click();
    await banner.locator(".diagnostics-list").waitFor({ state: "detached" });
    await banner.getByRole("button", { name: "Close" }).click();
    await banner.waitFor({ state: "detached" });
    expect(errors).toEqual([]);
    await page.close();
  });

  it("names the missing folder that blocks the start, with its diagnostics", async () => {
    const { page } = await openPage(browser, dovrin);
    const missing = join(fixtures, "gone");
    const id = (await callApi(page, (api, path) => api.createProject({ name: "Gone", localPath: path, description: "" }), missing)).id;
    await page.evaluate((projectId) => (location.hash = `#/projects/${projectId}`), id);
    await page.locator(".detail-actions").getByRole("button", { name: "Resume", exact: true }).click();
    const banner = page.locator(".resume-banner");
    await banner.waitFor();
    expect(await banner.getAttribute("class")).toContain("resume-banner-error");
    expect(await banner.locator(".resume-banner-message").textContent()).toBe(`Folder: ${missing} not found`);
    await banner.getByRole("button", { name: "Show diagnostics" }).click();
    const folder = banner.locator('.diagnostic[data-key="folder"]');
    expect(await folder.locator(".diagnostic-label").textContent()).toBe("Folder");
    expect(await folder.locator(".diagnostic-detail").textContent()).toBe(`${missing} not found`);
    expect(await callApi(page, (api, projectId) => api.listWorkSessions(projectId), id)).toEqual([]);
    await page.close();
  });

  it("says a failed resume went wrong, with nothing to show", async () => {
    const { page } = await openPage(browser, dovrin);
    const dir = gitFixture(join(fixtures, "broken"), 0);
    const id = (await callApi(page, (api, path) => api.createProject({ name: "Broken", localPath: path, description: "" }), dir)).id;
    await callApi(page, (api, [projectId, input]) => api.createProjectCommand(projectId, input), [id, command(join(dir, "nowhere"))] as const);
    await page.evaluate((projectId) => (location.hash = `#/projects/${projectId}`), id);
    await page.locator(".detail-actions").getByRole("button", { name: "Resume", exact: true }).click();
    const banner = page.locator(".resume-banner");
    await banner.waitFor();
    expect(await banner.locator(".resume-banner-message").textContent()).toBe("An error occurred while resuming.");
    expect(await banner.getByRole("button", { name: "Show diagnostics" }).count()).toBe(0);
    await page.close();
  });
});

describe("the header and the overview", () => {
  it.each([
    ["/srv/git/shop.git", false],
    ["file:///srv/git/shop.git", false],
    ["https://gitlab.com/u/shop", false],
    ["git@github.com:u/shop.git", true],
    ["https://github.com/u/shop", true],
  ])("calls the remote %s a GitHub link: %s", async (remote, shown) => {
    const { page } = await openPage(browser, dovrin);
    const made = await callApi(
      page,
      (api, arg) => api.createProject({ name: "Remote", localPath: arg.path, description: "", githubUrl: arg.remote }),
      { path: join(fixtures, `remote-${encodeURIComponent(remote)}`), remote },
    );
    await page.evaluate((id) => (location.hash = `#/projects/${id}`), made.id);
    await page.getByRole("button", { name: "Edit", exact: true }).waitFor();
    expect(await page.getByRole("button", { name: "GitHub", exact: true }).count()).toBe(shown ? 1 : 0);
    expect(await page.locator(".overview-link-label", { hasText: "GitHub" }).count()).toBe(shown ? 1 : 0);
    await page.close();
  });

  it("toggles the favourite and the status, and adds and removes a tag", async () => {
    const { page } = await openPage(browser, dovrin, `/projects/${repoId}`);
    await page.getByRole("button", { name: "Add to favorites" }).click();
    await page.getByRole("button", { name: "Remove from favorites" }).waitFor();
    await page.getByRole("button", { name: "Active" }).click();
    await page.getByRole("button", { name: "Inactive" }).waitFor();
    await page.getByRole("button", { name: "Tag", exact: true }).click();
    await page.getByPlaceholder("Tag name...").fill(" api-server ");
    await page.keyboard.press("Enter");
    await page.getByRole("button", { name: "Remove tag api-server" }).waitFor();
    let project = await callApi(page, (api, id) => api.getProject(id), repoId);
    expect(project).toMatchObject({ isFavorite: true, status: "inactive", tags: [{ name: "api-server" }] });
    await page.getByRole("button", { name: "Remove tag api-server" }).click();
    await page.getByRole("button", { name: "Remove tag api-server" }).waitFor({ state: "detached" });
    project = await callApi(page, (api, id) => api.getProject(id), repoId);
    expect(project.tags).toEqual([]);
    await page.close();
  });

  it("saves an emptied description and deletes only after the exact name is typed", async () => {
    const { page } = await openPage(browser, dovrin);
    const doomed = await callApi(
      page,
      (api) => api.createProject({ name: "Doomed", localPath: "/tmp/doomed-project", description: "soon empty" }),
      null,
    );
    await page.evaluate((id) => (location.hash = `#/projects/${id}`), doomed.id);
    await page.getByRole("button", { name: "Edit", exact: true }).click();
    await page.fill("#edit-description", "");
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByText("Edit Project").waitFor({ state: "detached" });
    expect((await callApi(page, (api, id) => api.getProject(id), doomed.id)).description).toBe("");

    await page.getByRole("button", { name: "Delete Project" }).click();
    const confirm = page.getByRole("dialog").getByRole("button", { name: "Delete Project" });
    await page.fill("#delete-confirm", "doomed");
    expect(await confirm.isDisabled()).toBe(true);
    await page.fill("#delete-confirm", "Doomed ");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => location.hash === "#/projects");
    const left = await callApi(page, (api) => api.listProjects(), null);
    expect(left.map((p) => p.id)).not.toContain(doomed.id);
    await page.close();
  });

  it("says so when the project does not exist", async () => {
    const { page } = await openPage(browser, dovrin, "/projects/999999");
    await page.getByText("Failed to load project.").waitFor();
    await page.close();
  });
});
