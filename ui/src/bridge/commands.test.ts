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
    [
      "create_project leaves out empty optional fields",
      () => api.createProject({ name: "n", localPath: "/p", description: "", githubUrl: "g", productionUrl: "" }),
      { input: { name: "n", localPath: "/p", githubUrl: "g" } },
    ],
    ["list_directory sends the root as null", () => api.listDirectory("/r", ""), { rootPath: "/r", relativePath: null }],
    ["list_directory keeps a sub-folder", () => api.listDirectory("/r", "src"), { rootPath: "/r", relativePath: "src" }],
    [
      "run_command from the Commands tab has no sessionId",
      () => api.runCommand({ projectId: 1, command: "npm run dev", cwd: "/p", commandId: 4 }),
      { projectId: 1, command: "npm run dev", cwd: "/p", commandId: 4 },
    ],
    [
      "run_command from the Deploy tab has neither id",
      () => api.runCommand({ projectId: 1, command: "deploy", cwd: "/p" }),
      { projectId: 1, command: "deploy", cwd: "/p" },
    ],
    [
      "show_embedded_terminal spreads the rectangle",
      () => api.showEmbeddedTerminal(3, "/p", { x: 10, y: 20, width: 300, height: 200 }),
      { projectId: 3, workingDirectory: "/p", x: 10, y: 20, width: 300, height: 200 },
    ],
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

  // Every key, so that two reads can never share one by accident.
  const allKeys: Record<keyof typeof keys, () => readonly unknown[]> = {
    projects: () => keys.projects(),
    project: () => keys.project(1),
    techStacks: () => keys.techStacks(1),
    projectCommands: () => keys.projectCommands(1),
    projectPorts: () => keys.projectPorts(1),
    allPorts: () => keys.allPorts(),
    allTags: () => keys.allTags(),
    envVars: () => keys.envVars(1),
    notes: () => keys.notes(1),
    allNotes: () => keys.allNotes(),
    noteImage: () => keys.noteImage(1),
    sessions: () => keys.sessions(1),
    deployments: () => keys.deployments(1),
    commandRuns: () => keys.commandRuns(1),
    settings: () => keys.settings(),
    portUsage: () => keys.portUsage([1]),
    runningProjectIds: () => keys.runningProjectIds(),
    projectAnalysis: () => keys.projectAnalysis("/p"),
    readme: () => keys.readme(1),
    gitStatus: () => keys.gitStatus(1),
    dockerStatus: () => keys.dockerStatus(),
    dockerContainers: () => keys.dockerContainers(1),
    indexHtml: () => keys.indexHtml("/p"),
    fileTree: () => keys.fileTree("/p", "a"),
    filePreview: () => keys.filePreview("/p", "a"),
    aiConfigPreview: () => keys.aiConfigPreview("/p", "a"),
    aiConfigFiles: () => keys.aiConfigFiles("/p"),
    agentSessions: () => keys.agentSessions("/p", ["Claude"]),
    appVersion: () => keys.appVersion(),
    projectAiConfigOverview: () => keys.projectAiConfigOverview(),
  };

  it.each(Object.entries(allKeys))("cache key %s starts with its own name", (name, build) => {
    expect(build()[0]).toBe(name);
  });

  const project = { name: "n", localPath: "/p", description: "d", githubUrl: "g", productionUrl: "u", stagingUrl: "s", adminUrl: "a" };
  const command = {
    name: "n",
    command: "c",
    workingDirectory: null,
    commandType: "dev",
    description: "",
    isDefault: false,
    requireConfirmation: true,
  };
  const deployment = { provider: "p", productionUrl: "", stagingUrl: "", dashboardUrl: "", deployCommand: "d", notes: "" };
  const analysis = { name: "n" } as unknown as Parameters<typeof api.registerAnalyzedProject>[0];
  const action = { action: "open", projectId: 1, route: null };
  // Each call of the client: the native command it names and the exact arguments.
  const allCalls: Record<keyof typeof api, [() => Promise<unknown>, string, unknown]> = {
    listProjects: [() => api.listProjects(), "list_projects", {}],
    getProject: [() => api.getProject(1), "get_project", { id: 1 }],
    createProject: [() => api.createProject({ name: "n", localPath: "/p" }), "create_project", { input: { name: "n", localPath: "/p" } }],
    updateProject: [() => api.updateProject(1, project), "update_project", { id: 1, input: project }],
    deleteProject: [() => api.deleteProject(1), "delete_project", { id: 1 }],
    setProjectStatus: [() => api.setProjectStatus(1, "inactive"), "set_project_status", { id: 1, status: "inactive" }],
    setProjectFavorite: [() => api.setProjectFavorite(1, false), "set_project_favorite", { id: 1, isFavorite: false }],
    registerAnalyzedProject: [() => api.registerAnalyzedProject(analysis), "register_analyzed_project", { analysis }],
    rescanAllProjects: [() => api.rescanAllProjects(), "rescan_all_projects", {}],
    listTechStacks: [() => api.listTechStacks(1), "list_tech_stacks", { projectId: 1 }],
    listProjectCommands: [() => api.listProjectCommands(1), "list_project_commands", { projectId: 1 }],
    createProjectCommand: [() => api.createProjectCommand(1, command), "create_project_command", { projectId: 1, input: command }],
    updateProjectCommand: [() => api.updateProjectCommand(2, command), "update_project_command", { id: 2, input: command }],
    deleteProjectCommand: [() => api.deleteProjectCommand(2), "delete_project_command", { id: 2 }],
    listProjectPorts: [() => api.listProjectPorts(1), "list_project_ports", { projectId: 1 }],
    listAllPorts: [() => api.listAllPorts(), "list_all_ports", {}],
    listAllTags: [() => api.listAllTags(), "list_all_tags", {}],
    addProjectTag: [() => api.addProjectTag(1, "t"), "add_project_tag", { projectId: 1, name: "t" }],
    removeProjectTag: [() => api.removeProjectTag(1, 2), "remove_project_tag", { projectId: 1, tagId: 2 }],
    listProjectEnvVars: [() => api.listProjectEnvVars(1), "list_project_env_vars", { projectId: 1 }],
    syncEnvVars: [
      () => api.syncEnvVars(1, [{ key: "K", required: true, source: ".env", isSet: false }]),
      "sync_env_vars",
      { projectId: 1, vars: [{ key: "K", required: true, source: ".env", isSet: false }] },
    ],
    listProjectNotes: [() => api.listProjectNotes(1), "list_project_notes", { projectId: 1 }],
    listAllNotes: [() => api.listAllNotes(), "list_all_notes", {}],
    createProjectNote: [
      () => api.createProjectNote(1, "t", "b", "todo"),
      "create_project_note",
      { projectId: 1, title: "t", body: "b", noteType: "todo" },
    ],
    updateProjectNote: [() => api.updateProjectNote(2, "t", "b", "memo"), "update_project_note", { id: 2, title: "t", body: "b", noteType: "memo" }],
    setProjectNoteCompleted: [() => api.setProjectNoteCompleted(2, true), "set_project_note_completed", { id: 2, completed: true }],
    deleteProjectNote: [() => api.deleteProjectNote(2), "delete_project_note", { id: 2 }],
    importNoteImageFromPath: [() => api.importNoteImageFromPath("/i.png"), "import_note_image_from_path", { path: "/i.png" }],
    importNoteImageBytes: [() => api.importNoteImageBytes("image/png", "AA=="), "import_note_image_bytes", { mime: "image/png", dataBase64: "AA==" }],
    getNoteImage: [() => api.getNoteImage(3), "get_note_image", { id: 3 }],
    startWorkSession: [() => api.startWorkSession(1), "start_work_session", { projectId: 1 }],
    endWorkSession: [() => api.endWorkSession(4, "s", "n", "d"), "end_work_session", { id: 4, summary: "s", nextAction: "n", gitDiffSummary: "d" }],
    listWorkSessions: [() => api.listWorkSessions(1), "list_work_sessions", { projectId: 1 }],
    listDeployments: [() => api.listDeployments(1), "list_deployments", { projectId: 1 }],
    createDeployment: [() => api.createDeployment(1, deployment), "create_deployment", { projectId: 1, input: deployment }],
    updateDeployment: [() => api.updateDeployment(5, deployment), "update_deployment", { id: 5, input: deployment }],
    deleteDeployment: [() => api.deleteDeployment(5), "delete_deployment", { id: 5 }],
    listCommandRuns: [() => api.listCommandRuns(1, 20), "list_command_runs", { projectId: 1, limit: 20 }],
    getRunningProcesses: [() => api.getRunningProcesses(), "get_running_processes", {}],
    getRunOutput: [() => api.getRunOutput(4), "get_run_output", { runId: 4 }],
    getSettings: [() => api.getSettings(), "get_settings", {}],
    setSetting: [() => api.setSetting("theme", "dark"), "set_setting", { key: "theme", value: "dark" }],
    createBackup: [() => api.createBackup("0.1.0"), "create_backup", { appVersion: "0.1.0" }],
    restoreBackup: [() => api.restoreBackup("{}"), "restore_backup", { json: "{}" }],
    checkPort: [() => api.checkPort(80), "check_port", { port: 80 }],
    listUsedPorts: [() => api.listUsedPorts([80, 443]), "list_used_ports", { ports: [80, 443] }],
    killProcessByPid: [() => api.killProcessByPid(9), "kill_process_by_pid", { pid: 9 }],
    generateEnvExample: [() => api.generateEnvExample("/p"), "generate_env_example", { path: "/p" }],
    isDangerousCommand: [() => api.isDangerousCommand("rm -rf /"), "is_dangerous_command", { command: "rm -rf /" }],
    runCommand: [
      () => api.runCommand({ projectId: 1, command: "c", cwd: "/p", commandId: 2, sessionId: 3 }),
      "run_command",
      { projectId: 1, command: "c", cwd: "/p", commandId: 2, sessionId: 3 },
    ],
    stopProcess: [() => api.stopProcess(6), "stop_process", { runId: 6 }],
    getRunningProjectIds: [() => api.getRunningProjectIds(), "get_running_project_ids", {}],
    scanDirectory: [() => api.scanDirectory("/b", 3), "scan_directory", { basePath: "/b", maxDepth: 3 }],
    analyzeProject: [() => api.analyzeProject("/p"), "analyze_project", { path: "/p" }],
    readReadme: [() => api.readReadme("/p"), "read_readme", { path: "/p" }],
    runDiagnostics: [() => api.runDiagnostics(1), "run_diagnostics", { projectId: 1 }],
    getGitStatus: [() => api.getGitStatus("/p"), "get_git_status", { path: "/p" }],
    getGitDiffSummary: [() => api.getGitDiffSummary("/p"), "get_git_diff_summary", { path: "/p" }],
    checkDockerStatus: [() => api.checkDockerStatus(), "check_docker_status", {}],
    dockerComposeUp: [() => api.dockerComposeUp("/p"), "docker_compose_up", { path: "/p" }],
    dockerComposeDown: [() => api.dockerComposeDown("/p"), "docker_compose_down", { path: "/p" }],
    dockerComposeLogs: [() => api.dockerComposeLogs("/p"), "docker_compose_logs", { path: "/p" }],
    listDockerContainers: [() => api.listDockerContainers("/p"), "list_docker_containers", { path: "/p" }],
    openInFinder: [() => api.openInFinder("/p"), "open_in_finder", { path: "/p" }],
    openInEditor: [() => api.openInEditor("/p", "code"), "open_in_editor", { path: "/p", editor: "code" }],
    openInTerminal: [() => api.openInTerminal("/p", "kitty"), "open_in_terminal", { path: "/p", terminalApp: "kitty" }],
    copyToClipboard: [() => api.copyToClipboard("x"), "copy_to_clipboard", { text: "x" }],
    openTerminalWithCommand: [
      () => api.openTerminalWithCommand("/p", "kitty", "ls"),
      "open_terminal_with_command",
      { path: "/p", terminalApp: "kitty", command: "ls" },
    ],
    openUrl: [() => api.openUrl("https://x"), "open_url", { url: "https://x" }],
    projectHasIndexHtml: [() => api.projectHasIndexHtml("/p"), "project_has_index_html", { rootPath: "/p" }],
    openIndexHtml: [() => api.openIndexHtml("/p"), "open_index_html", { rootPath: "/p" }],
    closeLauncher: [() => api.closeLauncher(), "close_launcher", {}],
    launcherReady: [() => api.launcherReady(3), "launcher_ready", { show: 3 }],
    launcherShortcuts: [() => api.launcherShortcuts(), "launcher_shortcuts", {}],
    dispatchAppAction: [() => api.dispatchAppAction(action), "dispatch_app_action", { action }],
    refreshTrayMenu: [() => api.refreshTrayMenu(), "refresh_tray_menu", {}],
    showEmbeddedTerminal: [
      () => api.showEmbeddedTerminal(1, "/p", { x: 1, y: 2, width: 3, height: 4 }),
      "show_embedded_terminal",
      { projectId: 1, workingDirectory: "/p", x: 1, y: 2, width: 3, height: 4 },
    ],
    hideEmbeddedTerminal: [() => api.hideEmbeddedTerminal(1), "hide_embedded_terminal", { projectId: 1 }],
    resetEmbeddedTerminal: [() => api.resetEmbeddedTerminal(1), "reset_embedded_terminal", { projectId: 1 }],
    embeddedTerminalFrame: [() => api.embeddedTerminalFrame(1), "embedded_terminal_frame", { projectId: 1 }],
    pageFrameDrawn: [() => api.pageFrameDrawn(4), "page_frame_drawn", { id: 4 }],
    listDirectory: [() => api.listDirectory("/r", "src"), "list_directory", { rootPath: "/r", relativePath: "src" }],
    readProjectFile: [() => api.readProjectFile("/r", "a"), "read_project_file", { rootPath: "/r", relativePath: "a" }],
    readProjectFileBytes: [() => api.readProjectFileBytes("/r", "a.pdf"), "read_project_file_bytes", { rootPath: "/r", relativePath: "a.pdf" }],
    // The agent-configuration tab must get the masked preview.
    readAiConfigFile: [() => api.readAiConfigFile("/r", "CLAUDE.md"), "read_ai_config_file", { rootPath: "/r", relativePath: "CLAUDE.md" }],
    listAiConfigFiles: [() => api.listAiConfigFiles("/r"), "list_ai_config_files", { rootPath: "/r" }],
    createAiConfigFile: [
      () => api.createAiConfigFile("/r", "CLAUDE.md", "x"),
      "create_ai_config_file",
      { rootPath: "/r", relativePath: "CLAUDE.md", content: "x" },
    ],
    listAgentSessions: [() => api.listAgentSessions("/r", ["Codex"]), "list_agent_sessions", { rootPath: "/r", tools: ["Codex"] }],
  };

  it.each(Object.entries(allCalls))("%s names its command and sends exactly its arguments", async (_name, [call, name, args]) => {
    const { calls } = fakeBridge({ read_project_file_bytes: () => ({ bytes: new Uint8Array() }) });
    await call();
    expect(calls).toHaveLength(1);
    expect(calls[0].command).toBe(name);
    expect(calls[0].body).toStrictEqual(args);
  });
});
