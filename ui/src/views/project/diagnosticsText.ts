// The native diagnostics speak fixed English; these rules recognise those
// texts literally and show them in the interface language.
import type { DiagnosticItem } from "../../bridge/types";

type Translate = (key: string, options?: Record<string, unknown>) => string;

export function diagnosticLabel(item: DiagnosticItem, t: Translate): string {
  switch (item.key) {
    case "folder":
      return t("diagnostics.folder");
    case "git":
      return t("diagnostics.git");
    case "env":
      return ".env";
    case "docker":
      return "Docker";
    case "deps":
      return t("diagnostics.dependencies");
    case "pm":
      return t("diagnostics.packageManager");
  }
  if (item.key.startsWith("port_")) return t("diagnostics.port", { port: item.key.slice("port_".length) });
  return item.label;
}

const exactTexts: ReadonlyArray<[string, string]> = [
  ["Clean working tree", "diagnostics.clean"],
  ["Not a git repository", "diagnostics.notRepo"],
  [".env.example exists but .env is missing", "diagnostics.envMissing"],
  ["All set", "diagnostics.allSet"],
];

const laterExactTexts: ReadonlyArray<[string, string]> = [
  ["No .env in use", "diagnostics.noEnv"],
  ["In use (possible conflict)", "diagnostics.portInUse"],
  ["Available", "diagnostics.available"],
  ["Docker daemon running", "diagnostics.dockerRunning"],
  ["Docker is not running", "diagnostics.dockerStopped"],
  ["Docker refuses this account (add it to the docker group)", "diagnostics.dockerRefused"],
  ["No Docker configuration", "diagnostics.noDocker"],
  ["node_modules present", "diagnostics.depsPresent"],
];

const NOT_FOUND = " not found";
const MISSING_VARS = "Missing required variables: ";
const DEPS_MISSING = "node_modules missing. Run ";
const AVAILABLE = " available";

export function diagnosticDetail(detail: string, t: Translate): string {
  if (detail.endsWith(NOT_FOUND)) return t("diagnostics.pathNotFound", { path: detail.slice(0, -NOT_FOUND.length) });
  const uncommitted = /^(\d+) uncommitted change\(s\)$/.exec(detail);
  if (uncommitted) return t("diagnostics.uncommitted", { count: Number(uncommitted[1]) });
  for (const [text, key] of exactTexts) if (detail === text) return t(key);
  if (detail.startsWith(MISSING_VARS)) return t("diagnostics.missingVars", { vars: detail.slice(MISSING_VARS.length) });
  for (const [text, key] of laterExactTexts) if (detail === text) return t(key);
  if (detail.startsWith(DEPS_MISSING)) return t("diagnostics.depsMissing", { command: detail.slice(DEPS_MISSING.length) });
  if (detail.endsWith(AVAILABLE) && detail.length > AVAILABLE.length) {
    return t("diagnostics.toolAvailable", { tool: detail.slice(0, -AVAILABLE.length) });
  }
  return detail;
}
