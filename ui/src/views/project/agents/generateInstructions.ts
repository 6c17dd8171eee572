// Writes the Markdown an instructions or rules file starts from, out of what the app knows of the project.
import type {
  AgentSession,
  Deployment,
  Project,
  ProjectAnalysis,
  ProjectCommand,
  ProjectEnvVar,
  ProjectNote,
  ProjectPort,
  TechStack,
} from "../../../bridge/types";
import { formatDateTime } from "../../../lib/format";

export interface AgentConfigGeneratorInput {
  project: Project;
  techStacks: TechStack[];
  commands: ProjectCommand[];
  ports: ProjectPort[];
  envVars: ProjectEnvVar[];
  notes: ProjectNote[];
  deployments: Deployment[];
  readme: string | null;
  analysis: ProjectAnalysis | null;
  agentSessions: AgentSession[];
}

export const generatorLimits = { notes: 10, noteBody: 400, readme: 1500, sessions: 8 } as const;

/** Trimmed; when longer than the limit, cut, trailing blanks dropped and an ellipsis added. */
export function shorten(text: string, limit: number): string {
  const trimmed = text.trim();
  return trimmed.length <= limit ? trimmed : `${trimmed.slice(0, limit).trimEnd()}…`;
}

const commandGroups = [
  { heading: "Run Commands", has: (type: string) => type === "dev" },
  { heading: "Test Commands", has: (type: string) => type === "test" },
  { heading: "Other Commands", has: (type: string) => type !== "dev" && type !== "test" },
];

export function AgentConfigGenerator(input: AgentConfigGeneratorInput): string {
  const { project, analysis } = input;
  const lines = ["<!-- Auto-generated from project info. Edit as needed. -->", "", `# ${project.name}`];
  const section = (...more: string[]) => lines.push("", ...more);

  const description = project.description.trim() || (analysis?.description ?? "").trim();
  if (description) section(description);

  const overview: string[] = [];
  const pick = (own: string, analysed: string | undefined) => own || analysed || "";
  const language = pick(project.primaryLanguage, analysis?.primaryLanguage);
  const framework = pick(project.framework, analysis?.framework);
  const packageManager = pick(project.packageManager, analysis?.packageManager);
  if (language) overview.push(`- Language: ${language}`);
  if (framework) overview.push(`- Framework: ${framework}`);
  if (packageManager) overview.push(`- Package Manager: ${packageManager}`);
  if (project.githubUrl) overview.push(`- GitHub: ${project.githubUrl}`);
  if (overview.length > 0) section("## Overview", ...overview);

  if (input.techStacks.length > 0) {
    section("## Tech Stack", ...input.techStacks.map((s) => `- ${s.name}${s.version ? ` (${s.version})` : ""}`));
  }

  for (const group of commandGroups) {
    const commands = input.commands.filter((c) => group.has(c.commandType));
    if (commands.length === 0) continue;
    section(`## ${group.heading}`, ...commands.map((c) => `- \`${c.command}\`${c.name ? ` — ${c.name}` : ""}`));
  }

  if (input.ports.length > 0) {
    section("## Ports", ...input.ports.map((p) => `- ${p.port}${p.label ? ` — ${p.label}` : ""}`));
  }

  if (analysis) {
    section("## Docker", `- Dockerfile: ${analysis.docker.hasDockerfile ? "Yes" : "No"}`, `- Compose: ${analysis.docker.composeFile || "No"}`);
    const databases = [...new Set([...analysis.databases, ...analysis.docker.dbServices])];
    if (databases.length > 0) lines.push(`- Database: ${databases.join(", ")}`);
  }

  if (input.envVars.length > 0) {
    section("## Environment Variables", ...input.envVars.map((v) => `- \`${v.key}\`${v.required ? " *" : ""}`));
  }

  if (input.deployments.length > 0) {
    section(
      "## Deployment",
      ...input.deployments.map((d) => {
        const url = d.productionUrl || d.stagingUrl || d.dashboardUrl;
        return `- ${d.provider || "-"}${url ? `: ${url}` : ""}`;
      }),
    );
  }

  if (input.notes.length > 0) {
    section("## Notes");
    for (const note of input.notes.slice(0, generatorLimits.notes)) {
      lines.push("", `### ${note.title || "-"}`);
      if (note.body.trim()) lines.push(shorten(note.body, generatorLimits.noteBody));
    }
  }

  if (input.readme && input.readme.trim()) section("## README", "", shorten(input.readme, generatorLimits.readme));

  if (input.agentSessions.length > 0) {
    section(
      "## Agent Sessions",
      ...input.agentSessions.slice(0, generatorLimits.sessions).map((s) => `- ${formatDateTime(s.updatedAt || s.createdAt)} [${s.tool}] ${s.title}`),
    );
  }

  section(
    "## Development Guidelines",
    "",
    "- Do not suppress lint or TypeScript warnings/errors with inline annotations (e.g. `eslint-disable`, `@ts-ignore`, `@ts-expect-error`). Fix the root cause instead.",
  );
  lines.push("");
  return lines.join("\n");
}
