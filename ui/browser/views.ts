// Helpers of the view tests: pages on the real binary, the page's own command
// client inside them, and fixture folders.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { pageClientScript, type Browser, type Dovrin } from "./harness";

export type Api = (typeof import("../src/bridge/commands"))["api"];

/** Opens the main window at `route` with the command client loaded as `window.dovrinClient`. */
export async function openPage(browser: Browser, dovrin: Dovrin, route = "/projects"): Promise<{ page: Page; errors: Error[] }> {
  const page = await browser.context.newPage();
  const errors: Error[] = [];
  page.on("pageerror", (e) => errors.push(e));
  await page.goto(`${dovrin.mainUrl.split("#")[0]}#${route}`);
  await page.waitForSelector(".sidebar");
  await page.addScriptTag({ content: await pageClientScript() });
  return { page, errors };
}

/** Holds the answers of `commands` until the returned release runs. */
export async function hold(page: Page, commands: string[]): Promise<() => void> {
  let release!: () => void;
  const released = new Promise<void>((r) => (release = r));
  for (const command of commands) {
    await page.route(`**/ipc/${command}`, async (route) => {
      await released;
      await route.continue();
    });
  }
  return release;
}

export type Invoke = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

/** Runs `fn` in the page with the command client's `api` and `invoke`; the argument must be JSON. */
export function callApi<T, A>(page: Page, fn: (api: Api, arg: A, invoke: Invoke) => Promise<T>, arg: A): Promise<T> {
  return page.evaluate(
    ([source, a]) => {
      const client = (window as unknown as { dovrinClient: { api: Api; invoke: Invoke } }).dovrinClient;
      return (new Function(`return (${source})`)() as (api: Api, arg: unknown, invoke: Invoke) => Promise<T>)(client.api, a, client.invoke);
    },
    [fn.toString(), arg] as const,
  );
}

/** A git repository whose working tree has `changes` uncommitted files. */
export function gitFixture(dir: string, changes: number): string {
  mkdirSync(dir, { recursive: true });
  const env = { ...process.env, GIT_CONFIG_GLOBAL: "/dev/null", GIT_CONFIG_NOSYSTEM: "1" };
  execFileSync("git", ["init", "-q", dir], { env });
  for (let i = 1; i <= changes; i++) writeFileSync(join(dir, `change-${i}.txt`), `change ${i}\n`);
  return dir;
}
