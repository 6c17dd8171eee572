// Calls to the real binary from the test itself, and project folders and files on disk.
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

/** A PDF of `pages` pages of 600x800 points, each with one filled square. */
export function pdfFixture(pages: number): Buffer {
  const objects: string[] = [];
  const kids = Array.from({ length: pages }, (_, i) => `${3 + 2 * i} 0 R`).join(" ");
  objects.push("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push(`<< /Type /Pages /Kids [${kids}] /Count ${pages} >>`);
  for (let i = 0; i < pages; i++) {
    const stream = "0 0 1 rg 100 100 200 200 re f";
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Contents ${4 + 2 * i} 0 R >>`);
    objects.push(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`);
  }
  let out = "%PDF-1.4\n";
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) out += `${String(offset).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, "latin1");
}
