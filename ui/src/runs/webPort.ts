// Which of a project's declared ports serves its pages: the one its links,
// the resume's port question and the browser go to.
import type { ProjectPort } from "../bridge/types";

/** The ports the analysis takes for databases and caches (PostgreSQL, MySQL and MariaDB, Redis, MongoDB). */
export const DATABASE_PORTS: ReadonlySet<number> = new Set([5432, 3306, 6379, 27017]);

/** The lowest declared port that is not a database's or a cache's; none when the project declares only those. */
export function webPort(ports: readonly ProjectPort[] | undefined): ProjectPort | undefined {
  let best: ProjectPort | undefined;
  for (const port of ports ?? []) {
    if (DATABASE_PORTS.has(port.port)) continue;
    if (!best || port.port < best.port) best = port;
  }
  return best;
}
