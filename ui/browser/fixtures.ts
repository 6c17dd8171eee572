// Calls to the real binary from the test itself, and project folders on disk.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Dovrin } from "./harness";

export function tokenOf(url: string): string {
  return new URL(url).searchParams.get("token") ?? "";
}

/** One command through the main window's token; throws the native message on failure. */
export async function call<T = unknown>(target: Dovrin, command: string, args: object = {}, url = target.mainUrl): Promise<T> {
  const response = await fetch(`${target.origin}/ipc/${encodeURIComponent(command)}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Dovrin-Token": tokenOf(url) },
    body: JSON.stringify(args),
  });
  const text = await response.text();
  if (response.status !== 200) {
    let message = text;
    try {
      message = String(JSON.parse(text)); // the error's text as a JSON string
    } catch {
      // not JSON: the body as it came
    }
    throw new Error(message);
  }
  return (text === "" ? null : JSON.parse(text)) as T;
}

/** A folder the scan takes for a project: a package.json with its name. */
export function projectFolder(parent: string, name: string): string {
  const dir = join(parent, name);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, "package.json"), JSON.stringify({ name, scripts: { dev: "node server.js" } }));
  return dir;
}
