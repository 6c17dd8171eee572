// Starts the real `dovrin --headless` with its own data and home folders, and
// Debian's chromium with a fresh profile, for the page's browser tests.
import { spawn, type ChildProcess } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { build } from "esbuild";
import { chromium, type BrowserContext } from "playwright-core";
import { HANG_MS } from "../src/test/hang";

const UI_DIR = resolve(import.meta.dirname, "..");

export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export function dovrinBinary(): string {
  const fromEnv = process.env.DOVRIN_BINARY;
  if (fromEnv) return fromEnv;
  const fallback = resolve(UI_DIR, "../build/test/dovrin");
  if (existsSync(fallback)) return fallback;
  throw new Error("set DOVRIN_BINARY to the dovrin binary to test");
}

export interface Dovrin {
  /** The app's process, for looking at it from outside (/proc). */
  pid: number;
  mainUrl: string;
  launcherUrl: string;
  origin: string;
  dataHome: string;
  home: string;
  stop(): Promise<void>;
}

export interface DovrinOptions {
  /** A folder kept across runs (data, config and home below it); the caller removes it. */
  root?: string;
  /** Added to the environment (for example a PATH with stand-in programs). */
  env?: Record<string, string>;
  /** What every file dialog picks, through the app's test seam (headless there is no dialog). */
  dialogPick?: string;
}

export async function startDovrin(options: DovrinOptions = {}): Promise<Dovrin> {
  const ownRoot = options.root === undefined;
  const root = options.root ?? mkdtempSync(join(tmpdir(), "dovrin-ui-"));
  const dataHome = join(root, "data");
  const home = join(root, "home");
  const seam: Record<string, string> = {};
  if (options.dialogPick !== undefined) {
    seam.DOVRIN_TEST_SEAM = join(root, "seam");
    mkdirSync(seam.DOVRIN_TEST_SEAM, { recursive: true });
    writeFileSync(join(seam.DOVRIN_TEST_SEAM, "dialog"), `${options.dialogPick}\n`);
  }
  const child: ChildProcess = spawn(dovrinBinary(), ["--headless"], {
    // The footer names the desktop the app runs on: none of the machine's.
    env: {
      ...process.env,
      XDG_DATA_HOME: dataHome,
      XDG_CONFIG_HOME: join(root, "config"),
      HOME: home,
      DISPLAY: "",
      XDG_CURRENT_DESKTOP: "",
      SWAYSOCK: "",
      ...seam,
      ...options.env,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr!.on("data", (chunk) => (stderr += chunk));
  const urls = await new Promise<Record<string, string>>((resolveUrls, reject) => {
    const found: Record<string, string> = {};
    const timer = setTimeout(() => reject(new Error(`dovrin printed no URLs in time; stderr: ${stderr}`)), HANG_MS);
    child.once("exit", (code) => reject(new Error(`dovrin exited with ${code}; stderr: ${stderr}`)));
    createInterface({ input: child.stdout! }).on("line", (line) => {
      const [window, url] = line.split(" ");
      if (window === "main" || window === "launcher") found[window] = url;
      if (found.main && found.launcher) {
        clearTimeout(timer);
        resolveUrls(found);
      }
    });
  });
  return {
    pid: child.pid!,
    mainUrl: urls.main,
    launcherUrl: urls.launcher,
    origin: new URL(urls.main).origin,
    dataHome,
    home,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once("exit", r));
        child.kill("SIGTERM");
        await exited;
      }
      if (ownRoot) rmSync(root, { recursive: true, force: true });
    },
  };
}

export interface UrlOpener {
  /** A folder to put first on dovrin's PATH. */
  bin: string;
  /** What dovrin asked to open so far, oldest first. */
  opened(): string[];
}

/** Stands in for the desktop's URL opener in `root`/bin: records what it was asked to open. */
export function recordingUrlOpener(root: string): UrlOpener {
  const bin = join(root, "bin");
  mkdirSync(bin, { recursive: true });
  const log = join(root, "opened.log");
  writeFileSync(log, "");
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(join(bin, "xdg-open"), 0o755);
  return { bin, opened: () => readFileSync(log, "utf8").split("\n").filter(Boolean) };
}

/**
 * A TCP port that nothing listens on, for a fixture project to declare, so
 * that what the page shows for it does not depend on the machine. Taken below
 * the kernel's range for ports handed out on demand, where only a program that
 * names the port could take it later.
 */
export async function freePort(): Promise<number> {
  for (;;) {
    const port = 20_000 + Math.floor(Math.random() * 12_000);
    const server = createServer();
    const bound = await new Promise<boolean>((resolve) => {
      server.once("error", () => resolve(false));
      server.listen(port, () => resolve(true));
    });
    if (!bound) continue;
    await new Promise((resolve) => server.close(resolve));
    return port;
  }
}

export interface Browser {
  context: BrowserContext;
  close(): Promise<void>;
}

export interface ChromiumOptions {
  /** Holds the page to the policy the app serves; the page's client code cannot then be added as a script. */
  servedPolicy?: boolean;
}

export async function startChromium(options: ChromiumOptions = {}): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), "dovrin-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_ARGS,
    // Lets the tests add the page's own client code as a script.
    bypassCSP: !options.servedPolicy,
    viewport: { width: 1280, height: 820 },
  });
  // Every locator, navigation and page wait that names no limit of its own.
  context.setDefaultTimeout(HANG_MS);
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

let clientScript: Promise<string> | null = null;

/** The page's command client bundled as one script that sets `window.dovrinClient`. */
export function pageClientScript(): Promise<string> {
  clientScript ??= build({
    stdin: {
      contents: `
        import { api } from "./src/bridge/commands";
        import * as services from "./src/bridge/services";
        import { invoke, send } from "./src/bridge/bridge";
        window.dovrinClient = { api, services, invoke, send };`,
      resolveDir: UI_DIR,
      loader: "ts",
    },
    bundle: true,
    format: "iife",
    write: false,
    logLevel: "silent",
  }).then((result) => result.outputFiles[0].text);
  return clientScript;
}
