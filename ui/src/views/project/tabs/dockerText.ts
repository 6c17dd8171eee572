// The native side's Docker texts that the page tells apart (fixed English),
// recognised literally and shown in the interface language.
import { errorText } from "./tabText";

type Translate = (key: string) => string;

const DOCKER_REFUSED = "Docker refuses this account (add it to the docker group)";
const DOCKER_NOT_RUNNING = "Docker is not running";
const COMPOSE_MISSING = "Docker Compose is not installed: ";

/** A failed Docker call's text, in the interface language where the page knows it. */
export function dockerErrorText(error: unknown, t: Translate): string {
  const message = errorText(error);
  if (message === DOCKER_REFUSED) return t("docker.refusedDesc");
  if (message === DOCKER_NOT_RUNNING) return t("docker.notRunning");
  if (message.startsWith(COMPOSE_MISSING)) return t("docker.composeMissing");
  return message;
}

export type DaemonState = "running" | "stopped" | "refused" | "unknown";

/** The daemon badge: a refusal is its own state, any other failed check is not "Stopped". */
export function daemonState(running: boolean | undefined, error: unknown): DaemonState {
  if (error !== null && error !== undefined) return error instanceof Error && error.message === DOCKER_REFUSED ? "refused" : "unknown";
  return running ? "running" : "stopped";
}
