// Texts and rules the project page's tabs share; kept free of React so they can be tested alone.

export const commandTypeLabels: ReadonlyArray<readonly [string, string]> = [
  ["dev", "Start"],
  ["build", "Build"],
  ["test", "Test"],
  ["lint", "Lint"],
  ["format", "Format"],
  ["install", "Install"],
  ["docker_up", "Docker up"],
  ["docker_down", "Docker down"],
  ["db_migrate", "DB migrate"],
  ["db_seed", "DB seed"],
  ["db_reset", "DB reset"],
  ["db_studio", "DB Studio"],
  ["deploy", "Deploy"],
  ["custom", "Custom"],
];

export function commandTypeLabel(type: string): string {
  return commandTypeLabels.find(([key]) => key === type)?.[1] ?? type;
}

export const deployProviders: readonly string[] = [
  "Vercel",
  "Netlify",
  "Cloudflare Pages",
  "AWS Amplify",
  "Render",
  "Railway",
  "Fly.io",
  "Firebase",
  "Supabase",
  "VPS",
  "Other",
];

/** The question asked before a run, or null when it starts at once. */
export function runQuestion(
  command: string,
  dangerous: boolean,
  requireConfirmation: boolean,
  texts: { dangerous: string; runConfirm: string },
): string | null {
  if (!dangerous && !requireConfirmation) return null;
  return `${dangerous ? `${texts.dangerous}\n\n` : ""}${texts.runConfirm}\n\n${command}`;
}

/** A command's working directory, or the project's folder when it has none. */
export function runDirectory(workingDirectory: string | null, localPath: string): string {
  return workingDirectory ? workingDirectory : localPath;
}

export const OUTPUT_TAIL = 4000;

export function outputTail(text: string, limit = OUTPUT_TAIL): string {
  return text.length > limit ? text.slice(text.length - limit) : text;
}

export const runStatusTones: Record<string, string> = {
  success: "tone-accent",
  failed: "tone-error",
  running: "tone-primary",
  stopped: "tone-muted",
};

/** Nothing to save while any required text is blank. */
export function blankField(...texts: string[]): boolean {
  return texts.some((text) => text.trim() === "");
}

/** The message of a failed command, as received. */
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The open session shown (the first without an end) and the ended ones, in list order. */
export function splitSessions<S extends { endedAt: string | null }>(sessions: readonly S[]): { active: S | null; ended: S[] } {
  return { active: sessions.find((s) => s.endedAt === null) ?? null, ended: sessions.filter((s) => s.endedAt !== null) };
}
