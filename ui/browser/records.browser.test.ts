// The page's record types against what the real binary answers: every key of
// every record, and the kind of each value. The shapes are typed from the
// record types themselves, so a type that drifts from the native answer fails
// either the type check or this test.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { mkdirSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { execFileSync } from "node:child_process";
import type * as T from "../src/bridge/types";
import { HANG_MS } from "../src/test/hang";
import { pageClientScript, startChromium, startDovrin, type Browser, type Dovrin } from "./harness";

type KindOf<V> = null extends V
  ? `${KindOf<NonNullable<V>>}|null`
  : V extends string
    ? "string"
    : V extends number
      ? "number"
      : V extends boolean
        ? "boolean"
        : V extends readonly unknown[]
          ? "array"
          : "object";
type Shape<R> = { [K in keyof R]-?: KindOf<R[K]> };

const shapes = {
  project: {
    id: "number",
    name: "string",
    description: "string",
    localPath: "string",
    status: "string",
    primaryLanguage: "string",
    framework: "string",
    packageManager: "string",
    githubUrl: "string",
    productionUrl: "string",
    stagingUrl: "string",
    adminUrl: "string",
    lastWorkedAt: "string|null",
    createdAt: "string",
    updatedAt: "string",
    archivedAt: "string|null",
    isFavorite: "boolean",
    isGitRepository: "boolean",
    hasGitRemote: "boolean",
    tags: "array",
  } satisfies Shape<T.Project>,
  tag: { id: "number", name: "string" } satisfies Shape<T.Tag>,
  projectCommand: {
    id: "number",
    projectId: "number",
    name: "string",
    command: "string",
    workingDirectory: "string|null",
    commandType: "string",
    description: "string",
    sortOrder: "number",
    isDefault: "boolean",
    stopOnFailure: "boolean",
    requireConfirmation: "boolean",
  } satisfies Shape<T.ProjectCommand>,
  projectPort: {
    id: "number",
    projectId: "number",
    port: "number",
    protocol: "string",
    label: "string",
    url: "string",
    required: "boolean",
  } satisfies Shape<T.ProjectPort>,
  techStack: {
    id: "number",
    projectId: "number",
    name: "string",
    version: "string",
    category: "string",
    detected: "boolean",
  } satisfies Shape<T.TechStack>,
  projectEnvVar: {
    id: "number",
    projectId: "number",
    key: "string",
    description: "string",
    required: "boolean",
    source: "string",
    isSet: "boolean",
  } satisfies Shape<T.ProjectEnvVar>,
  noteWithProject: {
    id: "number",
    projectId: "number",
    projectName: "string",
    title: "string",
    body: "string",
    noteType: "string",
    completedAt: "string|null",
    createdAt: "string",
    updatedAt: "string",
  } satisfies Shape<T.NoteWithProject>,
  workSession: {
    id: "number",
    projectId: "number",
    startedAt: "string",
    endedAt: "string|null",
    summary: "string|null",
    nextAction: "string|null",
    gitDiffSummary: "string|null",
  } satisfies Shape<T.WorkSession>,
  commandRun: {
    id: "number",
    projectId: "number",
    commandId: "number|null",
    sessionId: "number|null",
    command: "string",
    status: "string",
    stdout: "string",
    stderr: "string",
    exitCode: "number|null",
    startedAt: "string",
    endedAt: "string|null",
  } satisfies Shape<T.CommandRun>,
  deployment: {
    id: "number",
    projectId: "number",
    provider: "string",
    productionUrl: "string",
    stagingUrl: "string",
    dashboardUrl: "string",
    deployCommand: "string",
    notes: "string",
    lastDeployedAt: "string|null",
  } satisfies Shape<T.Deployment>,
  analysis: {
    name: "string",
    localPath: "string",
    primaryLanguage: "string",
    framework: "string",
    packageManager: "string",
    githubUrl: "string",
    description: "string",
    hasReadme: "boolean",
    techStacks: "array",
    suggestedCommands: "array",
    envVars: "array",
    ports: "array",
    docker: "object",
    databases: "array",
  } satisfies Shape<T.ProjectAnalysis>,
  detectedTech: { name: "string", version: "string", category: "string" } satisfies Shape<T.ProjectAnalysis["techStacks"][number]>,
  suggestedCommand: { name: "string", command: "string", commandType: "string" } satisfies Shape<T.ProjectAnalysis["suggestedCommands"][number]>,
  detectedEnvVar: { key: "string", required: "boolean", source: "string", isSet: "boolean" } satisfies Shape<T.DetectedEnvVar>,
  docker: { hasDockerfile: "boolean", composeFile: "string|null", services: "array", dbServices: "array" } satisfies Shape<
    T.ProjectAnalysis["docker"]
  >,
  dockerService: { name: "string", image: "string", ports: "array" } satisfies Shape<T.ProjectAnalysis["docker"]["services"][number]>,
  scanCandidate: {
    path: "string",
    name: "string",
    hasGit: "boolean",
    hasPackageJson: "boolean",
    hasDocker: "boolean",
    hasReadme: "boolean",
    alreadyRegistered: "boolean",
    hint: "string",
    pathNotUtf8: "boolean",
  } satisfies Shape<T.ScanCandidate>,
  diagnosticItem: { key: "string", label: "string", level: "string", detail: "string" } satisfies Shape<T.DiagnosticItem>,
  rescanSummary: { scanned: "number", updated: "number", skipped: "array" } satisfies Shape<T.RescanSummary>,
  restoreSummary: { tables: "number", rows: "number" } satisfies Shape<T.RestoreSummary>,
  portUsage: { port: "number", inUse: "boolean", processName: "string", pid: "number|null", cwd: "string|null" } satisfies Shape<T.PortUsage>,
  gitStatus: {
    isRepo: "boolean",
    branch: "string",
    remoteUrl: "string",
    uncommittedCount: "number",
    lastCommitAt: "string",
    lastCommitMessage: "string",
    ahead: "number",
    behind: "number",
    hasStash: "boolean",
    uncommittedFiles: "array",
  } satisfies Shape<T.GitStatus>,
  fileTreeEntry: {
    name: "string",
    relativePath: "string",
    absolutePath: "string",
    isDirectory: "boolean",
    isSymlink: "boolean",
  } satisfies Shape<T.FileTreeEntry>,
  filePreview: {
    content: "string|null",
    size: "number",
    truncated: "boolean",
    binary: "boolean",
    secretsMasked: "boolean",
  } satisfies Shape<T.FilePreview>,
  aiConfigEntry: { name: "string", relativePath: "string", category: "string", tool: "string" } satisfies Shape<T.AiConfigEntry>,
  agentSessionOverview: { sessions: "array", sources: "array" } satisfies Shape<T.AgentSessionOverview>,
  agentSession: {
    id: "string",
    tool: "string",
    title: "string",
    preview: "string",
    createdAt: "string",
    updatedAt: "string",
    sourcePath: "string",
  } satisfies Shape<T.AgentSession>,
  agentSessionSource: { tool: "string", status: "string", count: "number" } satisfies Shape<T.AgentSessionSource>,
};

function kindOf(value: unknown): string {
  if (value === null) return "null";
  if (Array.isArray(value)) return "array";
  return typeof value;
}

function expectShape(what: string, value: unknown, shape: Record<string, string>) {
  expect(kindOf(value), what).toBe("object");
  const record = value as Record<string, unknown>;
  expect(Object.keys(record).sort(), what).toEqual(Object.keys(shape).sort());
  for (const [key, kind] of Object.entries(shape)) {
    expect(kind.split("|"), `${what}.${key} is ${JSON.stringify(record[key])}`).toContain(kindOf(record[key]));
  }
}

/** Every element of a list, which must not be empty (an empty list checks nothing). */
function expectEach(what: string, list: unknown, shape: Record<string, string>) {
  expect(kindOf(list), what).toBe("array");
  expect((list as unknown[]).length, `${what} is empty`).toBeGreaterThan(0);
  (list as unknown[]).forEach((item, i) => expectShape(`${what}[${i}]`, item, shape));
}

let dovrin: Dovrin;
let browser: Browser;

beforeAll(async () => {
  [dovrin, browser] = await Promise.all([startDovrin(), startChromium()]);
});

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
});

/** A project folder that gives every list something: git, files, a link, Compose, env, agent files, a session. */
function makeProject(): string {
  const root = join(dovrin.home, "work", "app");
  mkdirSync(join(root, "src"), { recursive: true });
  writeFileSync(join(root, "package.json"), JSON.stringify({ scripts: { dev: "vite" }, dependencies: { vite: "5" } }));
  writeFileSync(join(root, "compose.yaml"), "services:\n  db:\n    image: postgres:16\n    ports:\n      - 5433:5432\n");
  writeFileSync(join(root, ".env.example"), "API_KEY=\n");
  writeFileSync(join(root, "README.md"), "# App\n\nAn app.\n");
  writeFileSync(join(root, "CLAUDE.md"), "token: secret\n");
  writeFileSync(join(root, "src", "main.ts"), "export {};\n");
  symlinkSync("src", join(root, "source"));
  const git = (...args: string[]) =>
    execFileSync("git", ["-C", root, ...args], {
      env: {
        ...process.env,
        GIT_CONFIG_GLOBAL: "/dev/null",
        GIT_CONFIG_NOSYSTEM: "1",
        GIT_AUTHOR_NAME: "t",
        GIT_AUTHOR_EMAIL: "t@x",
        GIT_COMMITTER_NAME: "t",
        GIT_COMMITTER_EMAIL: "t@x",
      },
    });
  git("init", "-q", "-b", "main");
  git("add", ".");
  git("commit", "-q", "-m", "First");
  writeFileSync(join(root, "src", "main.ts"), "export const changed = 1;\n");
  const claude = join(dovrin.home, ".claude", "projects", root.replaceAll("/", "-"));
  mkdirSync(claude, { recursive: true });
  writeFileSync(
    join(claude, "s1.jsonl"),
    JSON.stringify({ sessionId: "s1", timestamp: "2024-05-01T10:00:00Z", type: "user", message: { content: "hello" } }) + "\n",
  );
  return root;
}

describe("the page's records", () => {
  it("have exactly the keys and kinds of the native answers", async () => {
    const root = makeProject();
    const page = await browser.context.newPage();
    await page.goto(dovrin.mainUrl);
    await page.waitForSelector(".sidebar");
    await page.addScriptTag({ content: await pageClientScript() });
    const answers = await page.evaluate(
      async ([root, hangMs]) => {
        const { api } = (window as unknown as { dovrinClient: { api: typeof import("../src/bridge/commands").api } }).dovrinClient;
        const analysis = await api.analyzeProject(root);
        const project = await api.registerAnalyzedProject(analysis);
        const tag = await api.addProjectTag(project.id, "web");
        await api.createProjectNote(project.id, "Title", "Body", "memo");
        const session = await api.startWorkSession(project.id);
        await api.endWorkSession(session, "done", "next", "diff");
        await api.createDeployment(project.id, { provider: "p", productionUrl: "", stagingUrl: "", dashboardUrl: "", deployCommand: "d", notes: "" });
        const run = await api.runCommand({ projectId: project.id, command: "echo hi", cwd: root });
        // The run ends on its own; its row is read once it has.
        let runs = await api.listCommandRuns(project.id, 10);
        for (const end = Date.now() + hangMs; Date.now() < end && runs.some((r) => r.id === run && r.endedAt === null);) {
          await new Promise((r) => setTimeout(r, 100));
          runs = await api.listCommandRuns(project.id, 10);
        }
        const backup = await api.createBackup("0.1.0");
        return {
          analysis,
          project: await api.getProject(project.id),
          tag,
          projects: await api.listProjects(),
          commands: await api.listProjectCommands(project.id),
          ports: await api.listProjectPorts(project.id),
          allPorts: await api.listAllPorts(),
          techStacks: await api.listTechStacks(project.id),
          envVars: await api.listProjectEnvVars(project.id),
          notes: await api.listAllNotes(),
          sessions: await api.listWorkSessions(project.id),
          deployments: await api.listDeployments(project.id),
          runs,
          scan: await api.scanDirectory(root.replace(/\/app$/, ""), 2),
          diagnostics: await api.runDiagnostics(project.id),
          port: await api.checkPort(1),
          usedPorts: await api.listUsedPorts([1, 2]),
          git: await api.getGitStatus(root),
          tree: await api.listDirectory(root, null),
          preview: await api.readProjectFile(root, "src/main.ts"),
          masked: await api.readAiConfigFile(root, "CLAUDE.md"),
          aiConfigs: await api.listAiConfigFiles(root),
          agentSessions: await api.listAgentSessions(root, ["Claude", "Codex"]),
          rescan: await api.rescanAllProjects(),
          restore: await api.restoreBackup(backup),
        };
      },
      [root, HANG_MS] as const,
    );
    await page.close();

    expectShape("analysis", answers.analysis, shapes.analysis);
    expectEach("analysis.techStacks", answers.analysis.techStacks, shapes.detectedTech);
    expectEach("analysis.suggestedCommands", answers.analysis.suggestedCommands, shapes.suggestedCommand);
    expectEach("analysis.envVars", answers.analysis.envVars, shapes.detectedEnvVar);
    expectShape("analysis.docker", answers.analysis.docker, shapes.docker);
    expectEach("analysis.docker.services", answers.analysis.docker.services, shapes.dockerService);
    expectShape("project", answers.project, shapes.project);
    expectEach("project.tags", answers.project.tags, shapes.tag);
    expectShape("tag", answers.tag, shapes.tag);
    expectEach("projects", answers.projects, shapes.project);
    expectEach("commands", answers.commands, shapes.projectCommand);
    expectEach("ports", answers.ports, shapes.projectPort);
    expect(kindOf(answers.allPorts[0]?.[1]), "allPorts pairs a port with its project's name").toBe("string");
    expectShape("allPorts[0][0]", answers.allPorts[0][0], shapes.projectPort);
    expectEach("techStacks", answers.techStacks, shapes.techStack);
    expectEach("envVars", answers.envVars, shapes.projectEnvVar);
    expectEach("notes", answers.notes, shapes.noteWithProject);
    expectEach("sessions", answers.sessions, shapes.workSession);
    expectEach("deployments", answers.deployments, shapes.deployment);
    expectEach("runs", answers.runs, shapes.commandRun);
    expectEach("scan", answers.scan, shapes.scanCandidate);
    expectEach("diagnostics", answers.diagnostics, shapes.diagnosticItem);
    expectShape("port", answers.port, shapes.portUsage);
    expectEach("usedPorts", answers.usedPorts, shapes.portUsage);
    expectShape("git", answers.git, shapes.gitStatus);
    expect(answers.git.uncommittedFiles).toEqual(["src/main.ts"]);
    expectEach("tree", answers.tree, shapes.fileTreeEntry);
    expect(answers.tree.find((e) => e.name === "source")).toMatchObject({ isSymlink: true });
    expect(answers.tree.find((e) => e.name === "src")).toMatchObject({ isDirectory: true, absolutePath: `${root}/src` });
    expectShape("preview", answers.preview, shapes.filePreview);
    expectShape("masked", answers.masked, shapes.filePreview);
    expect(answers.masked).toMatchObject({ content: 'token: "[MASKED]"', secretsMasked: true });
    expectEach("aiConfigs", answers.aiConfigs, shapes.aiConfigEntry);
    expectShape("agentSessions", answers.agentSessions, shapes.agentSessionOverview);
    expectEach("agentSessions.sessions", answers.agentSessions.sessions, shapes.agentSession);
    expectEach("agentSessions.sources", answers.agentSessions.sources, shapes.agentSessionSource);
    expectShape("rescan", answers.rescan, shapes.rescanSummary);
    expectShape("restore", answers.restore, shapes.restoreSummary);
  });
});
