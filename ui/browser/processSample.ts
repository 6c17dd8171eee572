// What a running app holds, read from /proc: its open descriptors, the
// connections on its port and its resident size.
import { readdirSync, readFileSync } from "node:fs";

export interface ProcessSample {
  seconds: number;
  descriptors: number;
  established: number;
  closeWait: number;
  rssKiB: number;
}

const ESTABLISHED = "01";
const CLOSE_WAIT = "08";

/** Server-side connections on `port` by state, from /proc/net/tcp and tcp6. */
function connectionsOn(port: number): Map<string, number> {
  const states = new Map<string, number>();
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    let text: string;
    try {
      text = readFileSync(table, "utf8");
    } catch {
      continue; // no IPv6 on this machine
    }
    for (const line of text.split("\n").slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields.length < 4) continue;
      const localPort = parseInt(fields[1].split(":").pop()!, 16);
      if (localPort === port) states.set(fields[3], (states.get(fields[3]) ?? 0) + 1);
    }
  }
  return states;
}

function rssKiB(pid: number): number {
  const line = readFileSync(`/proc/${pid}/status`, "utf8")
    .split("\n")
    .find((l) => l.startsWith("VmRSS:"));
  return line ? parseInt(line.replace(/\D+/g, " ").trim(), 10) : 0;
}

export function sampleProcess(pid: number, port: number, seconds: number): ProcessSample {
  const states = connectionsOn(port);
  return {
    seconds,
    descriptors: readdirSync(`/proc/${pid}/fd`).length,
    established: states.get(ESTABLISHED) ?? 0,
    closeWait: states.get(CLOSE_WAIT) ?? 0,
    rssKiB: rssKiB(pid),
  };
}

/** The samples as a table, one row each. */
export function sampleTable(samples: ProcessSample[]): string {
  const rows = [["seconds", "descriptors", "established", "close-wait", "rss MiB"]];
  for (const s of samples) {
    rows.push([String(s.seconds), String(s.descriptors), String(s.established), String(s.closeWait), (s.rssKiB / 1024).toFixed(1)]);
  }
  return rows.map((r) => r.map((cell) => cell.padStart(12)).join(" ")).join("\n");
}
