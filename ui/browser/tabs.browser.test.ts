// The project page's commands, environment, git, Docker, sessions and deployments
// tabs against the real binary, with fixture folders and the database read by sqlite3.
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { callApi, gitFixture, openPage } from "./views";

let dovrin: Dovrin;
let browser: Browser;
let fixtures: string;

beforeAll(async () => {
  fixtures = mkdtempSync(join(tmpdir(), "dovrin-tabs-"));
  // A docker client of the fixture's own, as the machine of the file docker-mode has it:
  // without a daemon and without the Compose plugin ("compose" is no command of it) unless
  // that file says otherwise.
  const bin = join(fixtures, "bin");
  mkdirSync(bin);
  writeFileSync(
    join(bin, "docker"),
    `#!/bin/sh\nmode=$(cat '${join(fixtures, "docker-mode")}' 2>/dev/null)\n` +
      "usage() { echo \"unknown shorthand flag: 'd' in -d\" >&2; echo 'Usage:  docker [OPTIONS] COMMAND' >&2; exit 125; }\n" +
      'case "$mode:$1:$2" in\n' +
      "  refused:*) echo 'permission denied while trying to connect to the Docker daemon socket at unix:///var/run/docker.sock: " +
      "connect: permission denied' >&2; exit 1 ;;\n" +
      "  stopped:*) echo 'Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?' >&2; exit 1 ;;\n" +
      "  no-plugin:info:*|listing-fails:info:*|listing-fails:compose:version) exit 0 ;;\n" +
      "  listing-fails:compose:ps) echo 'no configuration file provided: not found' >&2; exit 1 ;;\n" +
      "  no-plugin:*) usage ;;\n" +
      "  *:info:*) echo 'Cannot connect to the Docker daemon' >&2; exit 1 ;;\n" +
      "esac\nusage\n",
    { mode: 0o755 },
  );
  [dovrin, browser] = await Promise.all([startDovrin({ env: { PATH: `${bin}:${process.env.PATH}` } }), startChromium()]);
});

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
  rmSync(fixtures, { recursive: true, force: true });
});

function findFile(dir: string, name: string): string | null {
  for (const entry of readdirSync(dir)) {
    const path = join(dir, entry);
    if (entry === name) return path;
    if (statSync(path).isDirectory()) {
      const found = findFile(path, name);
      if (found) return found;
    }
  }
  return null;
}

/** Rows of the application's own database, read with the sqlite3 program. */
function sql(query: string, write = false): string[] {
  const db = findFile(dovrin.dataHome, "dovrin.sqlite3");
  if (!db) throw new Error("no database under the data folder");
  const args = write ? ["-cmd", ".timeout 10000", db, query] : ["-readonly", db, query];
  return execFileSync("sqlite3", args, { encoding: "utf8" })
    .split("\n")
    .filter((l) => l !== "");
}

async function project(page: Page, name: string, localPath: string): Promise<number> {
  return (await callApi(page, (api, arg) => api.createProject({ name: arg.name, localPath: arg.localPath, description: "" }), { name, localPath }))
    .id;
}

async function showTab(page: Page, projectId: number, tab: string) {
  await page.evaluate(([id, key]) => (location.hash = `#/projects/${id}?tab=${key}`), [projectId, tab] as const);
  await page.waitForFunction((key) => document.querySelector(".detail-tab")?.getAttribute("data-tab") === key, tab);
}

describe("the commands tab", () => {
  it("asks before a dangerous command; cancelling runs nothing, confirming runs it", async () => {
    const dir = join(fixtures, "cmds");
    mkdirSync(dir);
    const { page, errors } = await openPage(browser, dovrin);
    const id = await project(page, "Cmds", dir);
    await showTab(page, id, "commands");
    await page.getByText("No commands", { exact: true }).waitFor();

    await page.getByRole("button", { name: "Add", exact: true }).click();
    await page.fill("#command-name", "   ");
    await page.fill("#command-command", "rm -rf x");
    await page.getByRole("button", { name: "Save" }).click();
    // Blanks only: nothing saved, the editor stays.
    await page.getByText("Add Command").waitFor();
    await page.fill("#command-name", "Wipe");
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByText("Add Command").waitFor({ state: "detached" });
    const row = page.locator("tr[data-command-id]");
    await row.waitFor();
    expect(sql(`SELECT name, command, command_type FROM project_commands WHERE project_id = ${id}`)).toEqual(["Wipe|rm -rf x|custom"]);

    const dialog = page.getByRole("alertdialog");
    await row.getByRole("button", { name: "Run" }).click();
    await dialog.getByText("Run command").waitFor();
    expect(await dialog.locator(".confirm-message").textContent()).toBe("This command may be dangerous.\n\nRun this command?\n\nrm -rf x");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(await callApi(page, (api, pid) => api.listCommandRuns(pid, 20), id)).toEqual([]);
    expect(sql(`SELECT count(*) FROM command_runs WHERE project_id = ${id}`)).toEqual(["0"]);

    writeFileSync(join(dir, "x"), "doomed");
    await row.getByRole("button", { name: "Run" }).click();
    await dialog.getByRole("button", { name: "OK" }).click();
    await page.locator(".run-log-drawer").waitFor();
    await expect.poll(() => existsSync(join(dir, "x"))).toBe(false);
    expect(sql(`SELECT command FROM command_runs WHERE project_id = ${id}`)).toEqual(["rm -rf x"]);
    expect(errors).toEqual([]);
    await page.close();
  });

  it("starts a harmless command at once in the project folder and shows its output in the history", async () => {
    const dir = join(fixtures, "plain");
    mkdirSync(dir);
    const { page } = await openPage(browser, dovrin);
    const id = await project(page, "Plain", dir);
    await callApi(
      page,
      (api, pid) =>
        api.createProjectCommand(pid, {
          name: "Where",
          command: "pwd",
          workingDirectory: "",
          commandType: "weird",
          description: "",
          isDefault: true,
          requireConfirmation: false,
        }),
      id,
    );
    await showTab(page, id, "commands");
    const row = page.locator("tr[data-command-id]");
    expect(await row.locator(".badge").textContent()).toBe("weird");
    await row.getByRole("button", { name: "Run" }).click();
    await page.locator(".run-log-drawer").waitFor();
    expect(await page.getByRole("alertdialog").count()).toBe(0);
    await expect.poll(() => sql(`SELECT status FROM command_runs WHERE project_id = ${id}`)).toEqual(["success"]);
    // The history is read again when the tab is shown anew.
    await showTab(page, id, "overview");
    await showTab(page, id, "commands");
    const history = page.locator("tr[data-run-id]");
    await history.waitFor();
    expect(await history.locator("td").last().textContent()).toBe("0");
    await history.click();
    expect(await page.locator(".run-output-row .tab-output").textContent()).toContain(dir);
    await page.close();
  });
});

describe("the environment tab", () => {
  it("lists names and never values, and writes .env.example on request", async () => {
    const dir = join(fixtures, "envs");
    mkdirSync(dir);
    writeFileSync(join(dir, ".env"), "API_KEY=sekrit-value-1\nDB_URL=postgres://hidden-value-2\nAPI_KEY=again-3\n");
    writeFileSync(join(dir, ".env.local"), "LOCAL_ONLY=hidden-value-4\n");
    const { page, errors } = await openPage(browser, dovrin);
    const id = await project(page, "Envs", dir);
    await showTab(page, id, "env");
    await page.getByText("No environment variables detected").waitFor();
    await page.getByRole("button", { name: "Re-analyze" }).click();
    await page.locator("tr[data-env-key]").first().waitFor();
    const shown = await page.locator(".env-tab").textContent();
    expect(shown).toContain("API_KEY");
    expect(shown).toContain("DB_URL");
    for (const value of ["sekrit", "hidden-value", "again-3", "postgres"]) expect(shown).not.toContain(value);

    await page.getByRole("button", { name: "Generate .env.example" }).click();
    const question = page.getByRole("alertdialog");
    await question.getByText("This will overwrite the existing .env.example. Continue?").waitFor();
    await question.getByRole("button", { name: "OK" }).click();
    const box = page.locator(".env-example");
    await box.waitFor();
    const written = readFileSync(join(dir, ".env.example"), "utf8");
    expect(written).toBe("API_KEY=\nDB_URL=\nLOCAL_ONLY=\n");
    expect(await box.textContent()).toBe(written);
    expect(errors).toEqual([]);
    await page.close();
  });

  it("keeps every key of the old template when it writes the new one", async () => {
    const dir = join(fixtures, "envkept");
    mkdirSync(dir);
    writeFileSync(join(dir, ".env"), "API_KEY=x\nNEW_FLAG=1\n");
    writeFileSync(join(dir, ".env.example"), "# Shared settings\nSENTRY_DSN=\nAPI_KEY=\n");
    const { page, errors } = await openPage(browser, dovrin);
    const id = await project(page, "EnvKept", dir);
    await showTab(page, id, "env");
    await page.getByRole("button", { name: "Generate .env.example" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "OK" }).click();
    const box = page.locator(".env-example");
    await box.waitFor();
    expect(readFileSync(join(dir, ".env.example"), "utf8")).toBe("SENTRY_DSN=\nAPI_KEY=\nNEW_FLAG=\n");
    expect(await box.textContent()).toBe("SENTRY_DSN=\nAPI_KEY=\nNEW_FLAG=\n");
    expect(errors).toEqual([]);
    await page.close();
  });

  it("shows the native message when the project has no .env to template", async () => {
    const dir = join(fixtures, "noenv");
    mkdirSync(dir);
    const { page } = await openPage(browser, dovrin);
    const id = await project(page, "NoEnv", dir);
    await showTab(page, id, "env");
    await page.getByRole("button", { name: "Generate .env.example" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "OK" }).click();
    const banner = page.locator(".tab-error-banner");
    await banner.waitFor();
    expect(await banner.textContent()).toBe("No .env found or it has no variables");
    expect(existsSync(join(dir, ".env.example"))).toBe(false);
    expect(await page.locator(".env-example").count()).toBe(0);
    await page.close();
  });
});

describe("the git tab", () => {
  it("counts 120 changed files, lists 50, and reads the branch as git reports it", async () => {
    const repo = gitFixture(join(fixtures, "many"), 120);
    const { page, errors } = await openPage(browser, dovrin);
    const id = await project(page, "Many", repo);
    await showTab(page, id, "git");
    const count = page.locator(".git-count");
    await count.waitFor();
    expect(await count.textContent()).toBe("120 files");
    expect(await page.locator(".tab-file-list code").count()).toBe(50);
    const reported = await callApi(page, (api, path) => api.getGitStatus(path), repo);
    expect(await page.locator(".git-branch").textContent()).toBe(reported.branch || "Unknown");
    expect(await page.getByText("No Git remote is configured.").count()).toBe(1);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('shows ahead and behind against an upstream and "(no diff)" when clean', async () => {
    const env = {
      ...process.env,
      GIT_CONFIG_GLOBAL: "/dev/null",
      GIT_CONFIG_NOSYSTEM: "1",
      GIT_AUTHOR_NAME: "t",
      GIT_AUTHOR_EMAIL: "t@t",
      GIT_COMMITTER_NAME: "t",
      GIT_COMMITTER_EMAIL: "t@t",
    };
    const git = (cwd: string, ...args: string[]) => execFileSync("git", args, { cwd, env, stdio: "pipe" });
    const origin = join(fixtures, "origin.git");
    git(fixtures, "init", "-q", "--bare", "-b", "main", origin);
    const a = join(fixtures, "clone-a");
    const b = join(fixtures, "clone-b");
    git(fixtures, "clone", "-q", origin, a);
    git(a, "checkout", "-q", "-b", "main");
    git(a, "commit", "-q", "--allow-empty", "-m", "base");
    git(a, "push", "-q", "-u", "origin", "main");
    git(fixtures, "clone", "-q", origin, b);
    git(b, "commit", "-q", "--allow-empty", "-m", "theirs");
    git(b, "push", "-q");
    git(a, "fetch", "-q");
    git(a, "commit", "-q", "--allow-empty", "-m", "mine one");
    git(a, "commit", "-q", "--allow-empty", "-m", "mine two");
    const { page } = await openPage(browser, dovrin);
    const id = await project(page, "Ahead", a);
    await showTab(page, id, "git");
    const distance = page.locator(".git-distance");
    await distance.waitFor();
    expect(await distance.textContent()).toBe("↑2 ↓1");
    expect(await page.locator(".git-last-commit").textContent()).toContain("mine two");
    expect(await page.locator(".git-count").textContent()).toBe("Clean");
    await page.getByRole("button", { name: "Show Diff Summary" }).click();
    await page.locator(".git-diff").waitFor();
    expect(await page.locator(".git-diff").textContent()).toBe("(no diff)");
    await page.close();
  });

  it.skipIf(process.getuid?.() !== 0)("says why git refuses a repository another account owns, never that it is clean", async () => {
    // Made by the account nobody, with two files git would count as changes.
    chmodSync(fixtures, 0o711);
    const dir = join(fixtures, "theirs");
    mkdirSync(dir);
    execFileSync("chown", ["nobody", dir]);
    const script = 'git init -q "$0" && echo a > "$0/a.txt" && echo b > "$0/b.txt"';
    execFileSync("setpriv", ["--reuid=nobody", "--regid=nogroup", "--clear-groups", "sh", "-c", script, dir], {
      env: { ...process.env, GIT_CONFIG_GLOBAL: "/dev/null", GIT_CONFIG_NOSYSTEM: "1" },
    });
    const { page, errors } = await openPage(browser, dovrin);
    const id = await project(page, "Theirs", dir);
    await showTab(page, id, "git");
    const refusal = page.locator(".git-error");
    await refusal.waitFor();
    expect(await refusal.locator(".git-error-title").textContent()).toBe("The Git status could not be read");
    expect(await refusal.textContent()).toContain(`git cannot read this repository: detected dubious ownership in repository at '${dir}'`);
    expect(await page.locator(".git-count").count()).toBe(0);
    expect(await page.getByText("Not a Git repository").count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  it("says a plain folder is not a repository", async () => {
    const dir = join(fixtures, "plainfolder");
    mkdirSync(dir);
    const { page } = await openPage(browser, dovrin);
    const id = await project(page, "Folder", dir);
    await showTab(page, id, "git");
    await page.locator(".empty-state-title", { hasText: "Not a Git repository" }).waitFor();
    await page.close();
  });
});

describe("the readme tab", () => {
  it("renders a lower-case readme.md, raw HTML as text, and opens the folder in the editor set now", async () => {
    const dir = join(fixtures, "withreadme");
    mkdirSync(dir);
    writeFileSync(join(dir, "readme.md"), "# Hello readme\n\nA [link](https://example.com) and <b>tags</b>.\n\n```sh\nmake build\n```\n");
    const { page, errors } = await openPage(browser, dovrin);
    const id = await project(page, "Readme", dir);
    await showTab(page, id, "readme");
    const view = page.locator(".readme-tab .markdown-view");
    await view.locator("h1").waitFor();
    expect(await view.locator("h1").textContent()).toBe("Hello readme");
    expect(await view.locator("a").getAttribute("href")).toBe("https://example.com");
    expect(await view.locator("b").count()).toBe(0);
    expect(await view.textContent()).toContain("<b>tags</b>");
    expect(await view.locator("pre code").textContent()).toBe("make build\n");

    // The editor comes from the settings as they are at the click.
    await callApi(page, (api) => api.setSetting("defaultEditor", "zed"), null);
    const sent = page.waitForRequest((r) => r.url().includes("/ipc/open_in_editor"));
    await page.getByRole("button", { name: "Open in Editor" }).click();
    expect((await sent).postDataJSON()).toEqual({ path: dir, editor: "zed" });
    await page.waitForFunction(() => !document.querySelector(".readme-tab .tab-head .spinner"));
    expect(await page.getByRole("button", { name: "Open in Editor" }).isDisabled()).toBe(false);
    await callApi(page, (api) => api.setSetting("defaultEditor", "vscode"), null);
    expect(errors).toEqual([]);
    await page.close();
  });

  it("says there is none for a folder without a README", async () => {
    const dir = join(fixtures, "noreadme");
    mkdirSync(dir);
    const { page } = await openPage(browser, dovrin);
    const id = await project(page, "No readme", dir);
    await showTab(page, id, "readme");
    await page.locator(".empty-state-title", { hasText: "No README" }).waitFor();
    expect(await page.locator(".empty-state-description").textContent()).toBe("Create a README.md in the project root");
    await page.close();
  });
});

describe("the docker tab", () => {
  it("without a daemon or the Compose plugin shows Stopped and says the plugin is missing, and every spinner ends", async () => {
    const dir = join(fixtures, "compose");
    mkdirSync(dir);
    writeFileSync(join(dir, "compose.yaml"), "services:\n  db:\n    image: postgres:16\n");
    const { page, errors } = await openPage(browser, dovrin);
    const id = await project(page, "Compose", dir);
    await showTab(page, id, "docker");
    await page.locator(".docker-daemon .badge").waitFor();
    expect(await page.locator(".docker-daemon .badge").textContent()).toBe("Stopped");
    await page.locator(".docker-list-error, .docker-tab .empty-state").waitFor();
    expect(await page.locator(".docker-list-error, .docker-tab .empty-state").textContent()).toMatch(
      /^The containers could not be listedDocker Compose is not installed: /,
    );
    const native = await callApi(
      page,
      (api, path) =>
        api.dockerComposeUp(path).then(
          () => "",
          (e: Error) => e.message,
        ),
      dir,
    );
    expect(native).toMatch(/^Docker Compose is not installed: /);
    await page.getByRole("button", { name: "Compose Up" }).click();
    const banner = page.locator(".docker-error");
    await banner.waitFor();
    expect(await banner.textContent()).toBe(native);
    await page.waitForFunction(() => document.querySelectorAll(".docker-tab .spinner").length === 0);
    expect(await page.getByRole("button", { name: "Compose Up" }).isDisabled()).toBe(false);
    expect(errors).toEqual([]);
    await page.close();
  });

  it("tells a daemon that refuses this account, one that is not running, a missing Compose plugin and a failed listing apart", async () => {
    const cases = [
      {
        mode: "refused",
        badge: "Refused",
        reason: "Docker refuses this account (add it to the docker group)",
        listing: "Docker refuses this account (add it to the docker group)",
      },
      { mode: "stopped", badge: "Stopped", reason: null, listing: "Docker is not running" },
      { mode: "no-plugin", badge: "Running", reason: null, listing: /^Docker Compose is not installed: / },
      { mode: "listing-fails", badge: "Running", reason: null, listing: "no configuration file provided: not found\n" },
    ];
    try {
      for (const c of cases) {
        const dir = join(fixtures, `compose-${c.mode}`);
        mkdirSync(dir);
        writeFileSync(join(dir, "compose.yaml"), "services:\n  web:\n    image: nginx\n");
        writeFileSync(join(fixtures, "docker-mode"), c.mode);
        // A page of its own: the daemon's state is kept for the whole page.
        const { page, errors } = await openPage(browser, dovrin);
        const id = await project(page, `Compose ${c.mode}`, dir);
        const native = await callApi(
          page,
          (api, path) =>
            api.listDockerContainers(path).then(
              (list) => `listed ${list.length}`,
              (e: Error) => e.message,
            ),
          dir,
        );
        await showTab(page, id, "docker");
        const badge = page.locator(".docker-daemon .badge");
        await badge.waitFor();
        expect(await badge.textContent(), c.mode).toBe(c.badge);
        // Whichever the list shows once it has loaded: its error, or no containers.
        const listed = page.locator(".docker-list-error, .docker-tab .empty-state");
        await listed.waitFor();
        const shown = (await listed.textContent())?.replace("The containers could not be listed", "");
        if (typeof c.listing === "string") {
          expect(native, c.mode).toBe(c.listing);
          expect(shown, c.mode).toBe(c.listing);
        } else {
          expect(native, c.mode).toMatch(c.listing);
          expect(shown, c.mode).toMatch(c.listing);
        }
        expect(await page.getByText("No project containers").count(), c.mode).toBe(0);
        const reason = page.locator(".docker-daemon-reason");
        if (c.reason === null) expect(await reason.count(), c.mode).toBe(0);
        else expect(await reason.textContent(), c.mode).toBe(c.reason);
        expect(errors, c.mode).toEqual([]);
        await page.close();
      }
    } finally {
      rmSync(join(fixtures, "docker-mode"), { force: true });
    }
  });
});

describe("the sessions tab", () => {
  it("ends the newest open session with the typed notes, then the older one becomes active", async () => {
    const dir = join(fixtures, "sessions");
    mkdirSync(dir);
    const { page, errors } = await openPage(browser, dovrin);
    const id = await project(page, "Sessions", dir);
    const older = await callApi(page, (api, pid) => api.startWorkSession(pid), id);
    const newer = await callApi(page, (api, pid) => api.startWorkSession(pid), id);
    // Both started within the same second; the older one is moved back so the order is plain.
    sql(`UPDATE work_sessions SET started_at = datetime(started_at, '-1 hour') WHERE id = ${older}`, true);
    await showTab(page, id, "sessions");
    const active = page.locator(".session-active");
    await active.waitFor();
    expect(Number(await active.getAttribute("data-session-id"))).toBe(newer);
    await page.fill("#session-summary", "Wired the login\nand the logout");
    await page.fill("#session-next", "Write tests");
    await page.getByRole("button", { name: "End Session" }).click();
    await page.waitForFunction((older) => document.querySelector(".session-active")?.getAttribute("data-session-id") === String(older), older);
    // A plain folder has no diff: the session ends with an empty one.
    expect(
      sql(`SELECT replace(summary, char(10), '/'), next_action, git_diff_summary, ended_at IS NOT NULL FROM work_sessions WHERE id = ${newer}`),
    ).toEqual(["Wired the login/and the logout|Write tests||1"]);
    const card = page.locator(`.ended-session[data-session-id="${newer}"]`);
    expect(await card.locator(".session-next").textContent()).toBe("Next: Write tests");
    expect(await card.getByText("Diff Summary").count()).toBe(0);
    expect(await page.inputValue("#session-summary")).toBe("");
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe("the deploy tab", () => {
  it("adds, edits and deletes a deployment through the native commands", async () => {
    const dir = join(fixtures, "deploys");
    mkdirSync(dir);
    const { page, errors } = await openPage(browser, dovrin);
    const id = await project(page, "Deploys", dir);
    await showTab(page, id, "deploy");
    await page.getByText("No deployments", { exact: true }).waitFor();
    await page.getByRole("button", { name: "Add Deployment" }).click();
    await page.fill("#deploy-productionUrl", "https://example.com");
    await page.fill("#deploy-notes", "first\nsecond");
    await page.getByRole("button", { name: "Save" }).click();
    const card = page.locator(".deployment");
    await card.waitFor();
    expect(sql(`SELECT provider, production_url, deploy_command, replace(notes, char(10), '/') FROM deployments WHERE project_id = ${id}`)).toEqual([
      "Vercel|https://example.com||first/second",
    ]);
    // Without a deploy command there is nothing to run.
    expect(await card.getByRole("button", { name: "Run" }).count()).toBe(0);

    await card.getByRole("button", { name: "Edit" }).click();
    expect(await page.inputValue("#deploy-productionUrl")).toBe("https://example.com");
    await page.selectOption("#deploy-provider", "Netlify");
    await page.fill("#deploy-deployCommand", "true");
    await page.getByRole("button", { name: "Save" }).click();
    await card.getByRole("button", { name: "Run" }).waitFor();
    expect(await card.locator(".deployment-provider").textContent()).toBe("Netlify");
    expect(sql(`SELECT provider, deploy_command FROM deployments WHERE project_id = ${id}`)).toEqual(["Netlify|true"]);

    await card.getByRole("button", { name: "Delete" }).click();
    const question = page.getByRole("alertdialog");
    expect(await question.locator(".confirm-message").textContent()).toBe('Delete the "Netlify" deployment configuration?');
    await question.getByRole("button", { name: "Delete" }).click();
    await page.getByText("No deployments", { exact: true }).waitFor();
    expect(sql(`SELECT count(*) FROM deployments WHERE project_id = ${id}`)).toEqual(["0"]);
    expect(errors).toEqual([]);
    await page.close();
  });
});
