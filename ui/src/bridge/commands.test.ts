import { beforeEach, describe, expect, it } from "vitest";
import { api, keys } from "./commands";
import { InvokeError } from "./bridge";
import { readTextFile, writeTextFile, openDialog } from "./services";
import { fakeBridge } from "../test/fakeBridge";

beforeEach(() => {
  window.history.replaceState(null, "", "/index.html?token=tok-123#/projects");
});

describe("command client", () => {
  it("posts to /ipc/<name> with the page's token and JSON arguments", async () => {
    const { calls, fetchMock } = fakeBridge({ get_project: () => ({ json: { id: 7, name: "x" } }) });
    await expect(api.getProject(7)).resolves.toEqual({ id: 7, name: "x" });
    expect(fetchMock.mock.calls[0][0]).toBe("/ipc/get_project");
    expect(fetchMock.mock.calls[0][1]?.method).toBe("POST");
    expect(calls[0]).toMatchObject({ token: "tok-123", contentType: "application/json", body: { id: 7 } });
  });

  it("percent-encodes framework service names", async () => {
    const { fetchMock } = fakeBridge({ "plugin:dialog|open": () => ({ json: "/tmp/x" }) });
    await expect(openDialog({ directory: true })).resolves.toBe("/tmp/x");
    expect(fetchMock.mock.calls[0][0]).toBe("/ipc/plugin%3Adialog%7Copen");
  });

  it.each([
    ["create_project leaves out empty optional fields",
      () => api.createProject({ name: "n", localPath: "/p", description: "", githubUrl: "g", productionUrl: "" }),
      { input: { name: "n", localPath: "/p", githubUrl: "g" } }],
    ["list_directory sends the root as null", () => api.listDirectory("/r", ""), { rootPath: "/r", relativePath: null }],
    ["list_directory keeps a sub-folder", () => api.listDirectory("/r", "src"), { rootPath: "/r", relativePath: "src" }],
    ["run_command from the Commands tab has no sessionId",
      () => api.runCommand({ projectId: 1, command: "npm run dev", cwd: "/p", commandId: 4 }),
      { projectId: 1, command: "npm run dev", cwd: "/p", commandId: 4 }],
    ["run_command from the Deploy tab has neither id",
      () => api.runCommand({ projectId: 1, command: "deploy", cwd: "/p" }),
      { projectId: 1, command: "deploy", cwd: "/p" }],
    ["show_embedded_terminal spreads the rectangle",
      () => api.showEmbeddedTerminal(3, "/p", { x: 10, y: 20, width: 300, height: 200 }),
      { projectId: 3, workingDirectory: "/p", x: 10, y: 20, width: 300, height: 200 }],
    ["set_project_favorite", () => api.setProjectFavorite(2, true), { id: 2, isFavorite: true }],
    ["list_agent_sessions", () => api.listAgentSessions("/r", ["Claude"]), { rootPath: "/r", tools: ["Claude"] }],
    ["list_projects has no arguments", () => api.listProjects(), {}],
  ])("%s", async (_name, call, expected) => {
    const { calls } = fakeBridge();
    await call();
    expect(calls[0].body).toStrictEqual(expected);
  });

  it("rejects with the native error text", async () => {
    fakeBridge({ list_projects: () => ({ status: 400, json: "database error: no such table: projects" }) });
    const error = await api.listProjects().catch((e) => e);
    expect(error).toBeInstanceOf(InvokeError);
    expect(error.message).toBe("database error: no such table: projects");
    expect(String(error.message).startsWith("database error: ")).toBe(true);
  });

  it("hands raw answers back as bytes", async () => {
    fakeBridge({ read_project_file_bytes: () => ({ bytes: new Uint8Array([0, 1, 255]) }) });
    const bytes = await api.readProjectFileBytes("/r", "a.pdf");
    expect([...bytes]).toEqual([0, 1, 255]);
  });

  it("reads a text file as UTF-8 and writes one as raw bytes with the path in a header", async () => {
    const { calls } = fakeBridge({ "plugin:fs|read_text_file": () => ({ bytes: new TextEncoder().encode("héllo ✓") }) });
    await expect(readTextFile("/tmp/a b.json")).resolves.toBe("héllo ✓");
    expect(calls[0].body).toEqual({ path: "/tmp/a b.json" });

    await writeTextFile("/tmp/ä b.json", "日本");
    const write = calls[1];
    expect(write.contentType).toBe("application/octet-stream");
    expect(write.headers.get("X-Dovrin-Path")).toBe("%2Ftmp%2F%C3%A4%20b.json");
    expect(new TextDecoder().decode(write.bytes!)).toBe("日本");
  });

  it("builds the listed cache keys", () => {
    expect(keys.project(7)).toEqual(["project", "7"]);
    expect(keys.projectPorts(3)).toEqual(["projectPorts", 3]);
    expect(keys.fileTree("/r", null)).toEqual(["fileTree", "/r", null]);
    expect(keys.agentSessions("/r", ["Codex"])).toEqual(["agentSessions", "/r", ["Codex"]]);
  });
});
