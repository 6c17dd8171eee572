import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { reportWorstFrame, watchFrames } from "./frameBudget";
import { callApi, hold, openPage } from "./views";

let dovrin: Dovrin;
let browser: Browser;
let root: string;
let configId: number;
let configPath: string;
let oneLineId: number;
let oneLinePath: string;
let sessionsId: number;
let clipboardFile: string;
let bothId: number;
let bothPath: string;
let sessionsPath: string;
let sessionFile: string;
let terminalLog: string;
let finderLog: string;
let laterPath: string;
let refreshedPath: string;
let refreshedId: number;
let crowdedId: number;
const outside = () => join(root, "outside");

/** A Claude Code session file for the project folder, as Claude Code writes it. */
function claudeSession(projectPath: string, file: string, id: string, text: string): string {
  const path = join(root, "home", ".claude", "projects", projectPath.replace(/\//g, "-"), `${file}.jsonl`);
  write(path, `${JSON.stringify({ sessionId: id, timestamp: "2024-05-01T10:00:00Z", type: "user", message: { content: text } })}\n`);
  return path;
}

/** The arguments a stand-in program was last started with, once it has run. */
async function argsOf(log: string): Promise<string[]> {
  await expect.poll(() => existsSync(log)).toBe(true);
  const args = readFileSync(log, "utf8").split("\0");
  rmSync(log);
  return args.slice(0, -1);
}

function write(path: string, text: string) {
  mkdirSync(join(path, ".."), { recursive: true });
  writeFileSync(path, text);
}

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), "dovrin-agents-"));
  configPath = join(root, "work", "configured");
  write(join(configPath, ".claude", "settings.json"), '{\n  "token": "sk-live-1234567890abcdef"\n}\n');
  // The same kind of file written on one line, as tools often write it.
  oneLinePath = join(root, "work", "one-line");
  write(
    join(oneLinePath, ".claude", "settings.json"),
    '{"env": {"ANTHROPIC_API_KEY": "sk-ant-oneline-0123456789", "API_TOKEN": "tok-oneline-9876543210"}, "model": "opus"}\n',
  );
  mkdirSync(outside(), { recursive: true });
  // A folder link leading out of the project: creating through it must be refused.
  symlinkSync(outside(), join(configPath, ".github"));

  bothPath = join(root, "work", "both");
  write(join(bothPath, "AGENTS.md"), "# agents\n");
  write(join(bothPath, "CLAUDE.md"), "# claude\n");

  sessionsPath = join(root, "work", "sessions");
  mkdirSync(sessionsPath, { recursive: true });
  sessionFile = claudeSession(sessionsPath, "one", "a'b", "fix the quoting");
  refreshedPath = join(root, "work", "refreshed");
  mkdirSync(refreshedPath, { recursive: true });
  claudeSession(refreshedPath, "first", "first-id", "the first session");
  const crowdedPath = join(root, "work", "crowded");
  mkdirSync(crowdedPath, { recursive: true });
  for (let i = 0; i < 1000; i++) claudeSession(crowdedPath, `s${i}`, `crowd-${i}`, `crowded session ${i}`);
  laterPath = join(root, "work", "later");
  mkdirSync(laterPath, { recursive: true });

  // Stands in for the clipboard tool so the copied text can be read back.
  const bin = join(root, "bin");
  clipboardFile = join(root, "clipboard.txt");
  write(join(bin, "xclip"), `#!/bin/sh\ncat > '${clipboardFile}'\n`);
  // Stand in for the terminal emulator and the file manager's D-Bus call: they write down their arguments.
  terminalLog = join(root, "terminal.args");
  finderLog = join(root, "finder.args");
  // Debian's x-terminal-emulator is the terminal tried first; it starts in the folder it is run in.
  write(
    join(bin, "x-terminal-emulator"),
    `#!/bin/sh\nprintf '%s\\0' "$PWD" "$@" > '${terminalLog}.tmp' && mv '${terminalLog}.tmp' '${terminalLog}'\n`,
  );
  write(join(bin, "gdbus"), `#!/bin/sh\nprintf '%s\\0' "$@" > '${finderLog}.tmp' && mv '${finderLog}.tmp' '${finderLog}'\n`);
  for (const tool of ["xclip", "x-terminal-emulator", "gdbus"]) chmodSync(join(bin, tool), 0o755);

  [dovrin, browser] = await Promise.all([startDovrin({ root, env: { PATH: `${bin}:${process.env.PATH}`, WAYLAND_DISPLAY: "" } }), startChromium()]);
  const { page } = await openPage(browser, dovrin);
  configId = (await callApi(page, (api, path) => api.createProject({ name: "Configured", localPath: path, description: "" }), configPath)).id;
  oneLineId = (await callApi(page, (api, path) => api.createProject({ name: "One line", localPath: path, description: "" }), oneLinePath)).id;
  sessionsId = (await callApi(page, (api, path) => api.createProject({ name: "Sessions", localPath: path, description: "" }), sessionsPath)).id;
  bothId = (await callApi(page, (api, path) => api.createProject({ name: "Both files", localPath: path, description: "" }), bothPath)).id;
  refreshedId = (await callApi(page, (api, path) => api.createProject({ name: "Refreshed", localPath: path, description: "" }), refreshedPath)).id;
  await callApi(page, (api, path) => api.createProject({ name: "Later", localPath: path, description: "" }), laterPath);
  crowdedId = (await callApi(page, (api, path) => api.createProject({ name: "Crowded", localPath: path, description: "" }), crowdedPath)).id;
  await page.close();
});

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
  rmSync(root, { recursive: true, force: true });
});

describe("the agent settings tab", () => {
  it("previews a settings file with its token masked", async () => {
    const { page, errors } = await openPage(browser, dovrin, `/projects/${configId}?tab=ai-config`);
    await page.getByText("Secrets masked").waitFor();
    const content = await page.locator(".agent-settings-content").textContent();
    expect(content).toContain('"token"');
    expect(content).not.toContain("sk-live-1234567890abcdef");
    expect(await page.locator(".agent-settings-entry.is-selected").textContent()).toBe(".claude/settings.json");
    expect(errors).toEqual([]);
    await page.close();
  });

  it("masks the secrets of a settings file written on one line, with the badge", async () => {
    const { page, errors } = await openPage(browser, dovrin, `/projects/${oneLineId}?tab=ai-config`);
    await page.getByText("Secrets masked").waitFor();
    const content = await page.locator(".agent-settings-content").textContent();
    expect(content).toContain('"ANTHROPIC_API_KEY"');
    expect(content).toContain('"model": "opus"');
    expect(content).not.toContain("sk-ant-oneline");
    expect(content).not.toContain("tok-oneline");
    expect((await page.content()).includes("oneline")).toBe(false);
    expect(errors).toEqual([]);
    await page.close();
  });

  it("creates a file inside the project from its template and selects it, offering one only once it knows the project's files", async () => {
    const { page } = await openPage(browser, dovrin, "/projects");
    const release = await hold(page, ["list_ai_config_files"]);
    await page.evaluate((id) => (location.hash = `#/projects/${id}?tab=ai-config`), configId);
    const add = page.getByRole("button", { name: "Add", exact: true });
    await add.waitFor();
    expect(await add.isDisabled()).toBe(true);
    release();
    await add.click();
    expect(await page.locator('[data-path=".claude/settings.json"]').isDisabled()).toBe(true);
    await page.locator('[data-path=".mcp.json"]').click();
    await page.getByText("Review the starter template, then add the file.").waitFor();
    await page.getByRole("textbox", { name: ".mcp.json" }).fill('{ "mcpServers": { "edited": {} } }\n');
    await page.getByRole("button", { name: "Add this file" }).click();
    await page.locator(".agent-settings-entry.is-selected", { hasText: ".mcp.json" }).waitFor();
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect(readFileSync(join(configPath, ".mcp.json"), "utf8")).toBe('{ "mcpServers": { "edited": {} } }\n');
    await page.close();
  });

  it("shows the native refusal when the file would land outside the project", async () => {
    const { page } = await openPage(browser, dovrin, `/projects/${configId}?tab=ai-config`);
    const alerts: string[] = [];
    page.on("dialog", (dialog) => {
      alerts.push(dialog.message());
      void dialog.accept();
    });
    await page.getByRole("button", { name: "Add", exact: true }).click();
    await page.locator('[data-path=".github/copilot-instructions.md"]').click();
    const editor = page.getByRole("textbox", { name: ".github/copilot-instructions.md" });
    await editor.waitFor();
    expect(await editor.inputValue()).toContain("# Configured\n");
    await page.getByRole("button", { name: "Add this file" }).click();
    await page.waitForFunction(() => !document.querySelector(".modal-actions .spinner"));
    await expect.poll(() => alerts.length).toBe(1);
    expect(alerts[0]).toContain("Unable to create the config file.");
    expect(alerts[0]).toContain("escapes the project directory");
    expect(existsSync(join(outside(), "copilot-instructions.md"))).toBe(false);
    // The dialog stays as it was.
    expect(await editor.isVisible()).toBe(true);
    await page.close();
  });
});

describe("the add dialog's help", () => {
  it("shows a template's help beside it, whole and on top, while the pointer is over it", async () => {
    const { page } = await openPage(browser, dovrin, `/projects/${configId}?tab=ai-config`);
    await page.getByRole("button", { name: "Add", exact: true }).click();
    const help =
      "Model Context Protocol server definitions (.mcp.json). Lists the MCP servers an agent can connect to for extra tools and data sources.";
    // Named "Help"; the paragraph is its description.
    const button = page.getByRole("dialog").locator(".help-tooltip").filter({ hasText: help }).getByRole("button", { name: "Help" });
    expect(await button.getAttribute("aria-describedby")).toBe(await page.getByRole("dialog").getByText(help).getAttribute("id"));
    await button.scrollIntoViewIfNeeded();
    await button.hover();
    const tip = page.getByRole("dialog").getByRole("tooltip");
    expect(await tip.textContent()).toBe(help);
    // Nothing covers or clips it: the points near its corners hit the tooltip itself.
    const hits = await tip.evaluate((el) => {
      const r = el.getBoundingClientRect();
      return [
        [r.left + 4, r.top + 4],
        [r.right - 4, r.top + 4],
        [r.left + 4, r.bottom - 4],
        [r.right - 4, r.bottom - 4],
      ].map(([x, y]) => el.contains(document.elementFromPoint(x, y)));
    });
    expect(hits).toEqual([true, true, true, true]);
    await page.getByRole("dialog").getByText("Add a config file").hover();
    await tip.waitFor({ state: "hidden" });
    await page.close();
  });
});

describe("the agent settings file list's width", () => {
  it("moves by keyboard and by dragging within its bounds, and shrinks with the window", async () => {
    const { page } = await openPage(browser, dovrin, `/projects/${configId}?tab=ai-config`);
    const separator = page.getByRole("separator", { name: "Resize agent settings file list" });
    await separator.waitFor();
    const now = async () => Number(await separator.getAttribute("aria-valuenow"));
    const listWidth = () => page.locator(".agent-settings-list").evaluate((e) => e.getBoundingClientRect().width);
    const gridBox = async () => (await page.locator(".agent-settings-grid").boundingBox())!;
    expect(await now()).toBe(280);
    expect(await listWidth()).toBe(280);

    await separator.focus();
    await page.keyboard.press("ArrowRight");
    await expect.poll(now).toBe(296);
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    await expect.poll(now).toBe(264);
    expect(await listWidth()).toBe(264);

    const grid = await gridBox();
    const handle = (await separator.boundingBox())!;
    const y = handle.y + 20;
    await page.mouse.move(handle.x + 2, y);
    await page.mouse.down();
    await page.mouse.move(grid.x + 400, y);
    await expect.poll(async () => Math.abs((await now()) - 400)).toBeLessThanOrEqual(1);
    await page.mouse.move(grid.x + 20, y);
    await expect.poll(now).toBe(180);
    await page.mouse.move(grid.x + grid.width + 50, y);
    const upper = Math.round(grid.width - 240 - 5);
    await expect.poll(now).toBe(upper);
    expect(Math.abs((await listWidth()) - upper)).toBeLessThanOrEqual(1);
    await page.mouse.up();
    await page.mouse.move(grid.x + 300, y);
    expect(await now()).toBe(upper);

    // A narrower window lowers the width to what leaves the preview its room.
    await page.setViewportSize({ width: 1000, height: 820 });
    await expect.poll(async () => (await gridBox()).width).toBeLessThan(grid.width);
    const narrower = await gridBox();
    await expect.poll(now).toBe(Math.round(Math.max(180, narrower.width - 245)));
    await page.close();
  });
});

describe("the agent sessions tab", () => {
  it("copies the resume command of an id with a quote exactly", async () => {
    const { page, errors } = await openPage(browser, dovrin, `/projects/${sessionsId}?tab=agent-sessions`);
    const card = page.locator(`[data-session="Claude:a'b"]`);
    await card.waitFor();
    expect(await card.locator(".agent-session-title").textContent()).toBe("fix the quoting");
    expect(await page.locator('.agent-sessions-source[data-tool="Claude"]').textContent()).toContain("1 session");
    await card.getByRole("button", { name: "Copy resume command" }).click();
    await card.locator('[title="Copied"]').waitFor();
    expect(readFileSync(clipboardFile, "utf8")).toBe("claude --resume 'a'\\''b'");
    expect(errors).toEqual([]);
    await page.close();
  });

  it("resumes a session in the terminal inside the project folder, and says so when the terminal fails", async () => {
    const { page, errors } = await openPage(browser, dovrin, `/projects/${sessionsId}?tab=agent-sessions`);
    const card = page.locator(`[data-session="Claude:a'b"]`);
    await card.getByRole("button", { name: "Resume in terminal" }).click();
    const args = await argsOf(terminalLog);
    expect(args[0]).toBe(sessionsPath);
    expect(args[1]).toBe("-e");
    const script = args[args.length - 1];
    expect(script.split("\n")[0]).toBe(`cd '${sessionsPath}' && claude --resume 'a'\\''b'`);
    expect(errors).toEqual([]);
    // A terminal the native side cannot start.
    await callApi(page, (api) => api.setSetting("terminalApp", "iTerm"), null);
    await page.close();

    const again = await openPage(browser, dovrin, `/projects/${sessionsId}?tab=agent-sessions`);
    const alerts: string[] = [];
    again.page.on("dialog", (dialog) => {
      alerts.push(dialog.message());
      void dialog.accept();
    });
    await again.page.locator(`[data-session="Claude:a'b"]`).getByRole("button", { name: "Resume in terminal" }).click();
    await expect.poll(() => alerts).toEqual(["Unable to open the terminal"]);
    await callApi(again.page, (api) => api.setSetting("terminalApp", "Terminal"), null);
    await again.page.close();
  });

  it("reveals the session's own file in the file manager", async () => {
    const { page } = await openPage(browser, dovrin, `/projects/${sessionsId}?tab=agent-sessions`);
    await page.locator(`[data-session="Claude:a'b"]`).getByRole("button", { name: "Open session file" }).click();
    const args = await argsOf(finderLog);
    expect(args).toContain("org.freedesktop.FileManager1.ShowItems");
    expect(args).toContain(`['file://${sessionFile}']`);
    await page.close();
  });

  it("lists a session written after the tab opened once Refresh is pressed, reading the settings no more", async () => {
    const { page } = await openPage(browser, dovrin, `/projects/${refreshedId}?tab=agent-sessions`);
    await page.locator('[data-session="Claude:first-id"]').waitFor();
    claudeSession(refreshedPath, "second", "second-id", "the second session");
    const calls: string[] = [];
    page.on("request", (request) => {
      const match = /\/ipc\/([a-z_]+)/.exec(request.url());
      if (match) calls.push(match[1]);
    });
    await page.getByRole("button", { name: "Refresh", exact: true }).click();
    await page.locator('[data-session="Claude:second-id"]').waitFor();
    expect(await page.locator('.agent-sessions-source[data-tool="Claude"]').textContent()).toContain("2 sessions");
    expect(calls).toContain("list_agent_sessions");
    expect(calls).not.toContain("get_settings");
    await page.close();
  });

  it("lists 1,000 sessions and searches them, its worst frame reported", async () => {
    const { page } = await openPage(browser, dovrin);
    const worstFrame = await watchFrames(page);
    await page.evaluate((id) => (location.hash = `#/projects/${id}?tab=agent-sessions`), crowdedId);
    const cards = page.locator(".agent-session-card");
    await cards.first().waitFor();
    expect(await page.locator('.agent-sessions-source[data-tool="Claude"]').textContent()).toContain("1000 sessions");
    // Drawn a batch at a time as the end of the list comes near.
    expect(await cards.count()).toBeLessThan(1000);
    for (let drawn = await cards.count(); drawn < 1000; drawn = await cards.count()) {
      await cards.last().scrollIntoViewIfNeeded();
      await expect.poll(() => cards.count()).toBeGreaterThan(drawn);
    }
    expect(await cards.count()).toBe(1000);
    await page.getByPlaceholder("Search sessions").fill("crowded session 999");
    await expect.poll(() => page.locator(".agent-session-card").count()).toBe(1);
    reportWorstFrame("agent sessions tab, 1,000 sessions", await worstFrame());
    await page.close();
  });

  it("filters by search text and by tool chip", async () => {
    const { page } = await openPage(browser, dovrin, `/projects/${sessionsId}?tab=agent-sessions`);
    await page.locator(".agent-session-card").waitFor();
    await page.getByPlaceholder("Search sessions").fill("nothing like it");
    await page.getByText("No agent sessions found").waitFor();
    await page.getByPlaceholder("Search sessions").fill("QUOTING");
    await page.locator(".agent-session-card").waitFor();
    await page.locator('.agent-sessions-source[data-tool="Codex"]').click();
    await page.getByText("No agent sessions found").waitFor();
    await page.getByRole("button", { name: "All tools" }).click();
    await page.locator(".agent-session-card").waitFor();
    await page.close();
  });
});

describe("the agent overview page", () => {
  it("counts AGENTS.md and CLAUDE.md as two files, AGENTS.md for OpenCode too, and opens the project's tab", async () => {
    const { page, errors } = await openPage(browser, dovrin, "/ai-config");
    const row = page.locator('.agent-overview-body-row[data-project="Both files"]');
    await row.waitFor();
    expect(await row.locator('[data-column="Total"]').textContent()).toBe("2");
    expect(await row.locator('[data-column="OpenCode"]').textContent()).toContain("1");
    expect(await row.locator('[data-column="Claude"]').textContent()).toContain("1");
    expect(await row.locator('[data-column="Codex"]').textContent()).toContain("1");
    expect(await page.locator('.agent-overview-body-row[data-project="Sessions"] [data-column="Total"]').textContent()).toBe("Missing");
    await page.getByPlaceholder("Search projects").fill("work/both");
    await expect.poll(() => page.locator(".agent-overview-body-row").count()).toBe(1);
    await row.click();
    await page.waitForFunction((id) => location.hash === `#/projects/${id}?tab=ai-config`, bothId);
    await page.locator(".agent-settings-entry", { hasText: "AGENTS.md" }).waitFor();
    expect(errors).toEqual([]);
    await page.close();
  });

  it("shows what a column counts and which files a cell counted while the pointer is over them", async () => {
    const { page } = await openPage(browser, dovrin, "/ai-config");
    const row = page.locator('.agent-overview-body-row[data-project="Both files"]');
    await row.waitFor();
    const tip = page.getByRole("tooltip");

    const cell = row.locator('[data-column="Claude"]');
    await cell.hover();
    expect(await tip.locator(".agent-overview-tooltip-summary").textContent()).toBe("1 Claude file:");
    expect(await tip.locator("li").allTextContents()).toEqual(["CLAUDE.md"]);
    // Just below the cell, centred on it.
    const [cellBox, tipBox] = [(await cell.boundingBox())!, (await tip.boundingBox())!];
    expect(Math.abs(tipBox.y - (cellBox.y + cellBox.height + 6))).toBeLessThanOrEqual(1);
    expect(Math.abs(tipBox.x + tipBox.width / 2 - (cellBox.x + cellBox.width / 2))).toBeLessThanOrEqual(1);

    await row.locator('[data-column="Cursor"]').hover();
    expect(await tip.textContent()).toBe("No Cursor configuration");

    await page.getByRole("button", { name: "What Claude counts" }).hover();
    expect(await tip.locator(".agent-overview-tooltip-summary").textContent()).toBe("Counts Claude Code configuration.");
    expect(await tip.locator("li").first().textContent()).toBe("CLAUDE.md (instructions)");

    await page.getByPlaceholder("Search projects").hover();
    await tip.waitFor({ state: "detached" });
    await page.close();
  });

  it("reads every project's files anew on Refresh", async () => {
    const { page } = await openPage(browser, dovrin, "/ai-config");
    const total = page.locator('.agent-overview-body-row[data-project="Later"] [data-column="Total"]');
    await total.waitFor();
    expect(await total.textContent()).toBe("Missing");
    write(join(laterPath, "GEMINI.md"), "# later\n");
    await page.getByRole("button", { name: "Refresh", exact: true }).click();
    await expect.poll(() => total.textContent()).toBe("1");
    await page.close();
  });
});
