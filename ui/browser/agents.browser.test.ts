import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { callApi, openPage } from "./views";

let dovrin: Dovrin;
let browser: Browser;
let root: string;
let configId: number;
let configPath: string;
let sessionsId: number;
let clipboardFile: string;
let bothId: number;
let bothPath: string;
const outside = () => join(root, "outside");

function write(path: string, text: string) {
  mkdirSync(join(path, ".."), { recursive: true });
  writeFileSync(path, text);
}

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), "dovrin-agents-"));
  configPath = join(root, "work", "configured");
  write(join(configPath, ".claude", "settings.json"), '{\n  "token": "sk-live-1234567890abcdef"\n}\n');
  mkdirSync(outside(), { recursive: true });
  // A folder link leading out of the project: creating through it must be refused.
  symlinkSync(outside(), join(configPath, ".github"));

  bothPath = join(root, "work", "both");
  write(join(bothPath, "AGENTS.md"), "# agents\n");
  write(join(bothPath, "CLAUDE.md"), "# claude\n");

  const sessionsPath = join(root, "work", "sessions");
  mkdirSync(sessionsPath, { recursive: true });
  const key = sessionsPath.replace(/\//g, "-");
  write(join(root, "home", ".claude", "projects", key, "one.jsonl"),
    `${JSON.stringify({ sessionId: "a'b", timestamp: "2024-05-01T10:00:00Z", type: "user", message: { content: "fix the quoting" } })}\n`);

  // Stands in for the clipboard tool so the copied text can be read back.
  const bin = join(root, "bin");
  clipboardFile = join(root, "clipboard.txt");
  write(join(bin, "xclip"), `#!/bin/sh\ncat > '${clipboardFile}'\n`);
  chmodSync(join(bin, "xclip"), 0o755);

  [dovrin, browser] = await Promise.all([
    startDovrin({ root, env: { PATH: `${bin}:${process.env.PATH}`, WAYLAND_DISPLAY: "" } }),
    startChromium(),
  ]);
  const { page } = await openPage(browser, dovrin);
  configId = (await callApi(page, (api, path) => api.createProject({ name: "Configured", localPath: path, description: "" }), configPath)).id;
  sessionsId = (await callApi(page, (api, path) => api.createProject({ name: "Sessions", localPath: path, description: "" }), sessionsPath)).id;
  bothId = (await callApi(page, (api, path) => api.createProject({ name: "Both files", localPath: path, description: "" }), bothPath)).id;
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

  it("creates a file inside the project from its template and selects it", async () => {
    const { page } = await openPage(browser, dovrin, `/projects/${configId}?tab=ai-config`);
    await page.getByRole("button", { name: "Add", exact: true }).click();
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
    await expect.poll(() => alerts.length, { timeout: 15_000 }).toBe(1);
    expect(alerts[0]).toContain("Unable to create the config file.");
    expect(alerts[0]).toContain("escapes the project directory");
    expect(existsSync(join(outside(), "copilot-instructions.md"))).toBe(false);
    // The dialog stays as it was.
    expect(await editor.isVisible()).toBe(true);
    await page.close();
  });
});

describe("the agent sessions tab", () => {
  it("copies the resume command of an id with a quote exactly", async () => {
    const { page, errors } = await openPage(browser, dovrin, `/projects/${sessionsId}?tab=agent-sessions`);
    const card = page.locator(`[data-session="Claude:a'b"]`);
    await card.waitFor();
    expect(await card.locator(".agent-session-title").textContent()).toBe("fix the quoting");
    expect(await page.locator('.agent-sessions-source[data-tool="Claude"]').textContent()).toContain("1 sessions");
    await card.getByRole("button", { name: "Copy resume command" }).click();
    await card.locator('[title="Copied"]').waitFor();
    expect(readFileSync(clipboardFile, "utf8")).toBe("claude --resume 'a'\\''b'");
    expect(errors).toEqual([]);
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
});
