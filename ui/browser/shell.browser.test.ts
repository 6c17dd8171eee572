// The main window's shell in chromium against the real `dovrin --headless`:
// app actions while the page navigates, the page without a session, the
// event stream that drops, no window services in a browser, and the
// contrast of the sidebar's texts in both themes.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startChromium, startDovrin, type Browser, type Dovrin } from "./harness";

let dovrin: Dovrin;
let browser: Browser;

beforeAll(async () => {
  [dovrin, browser] = await Promise.all([startDovrin(), startChromium()]);
});

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
});

function tokenOf(url: string): string {
  return new URL(url).searchParams.get("token") ?? "";
}

/** An app action sent as the launcher sends it, through the launcher's token. */
async function dispatchFromLauncher(target: Dovrin, route: string) {
  const response = await fetch(`${target.origin}/ipc/dispatch_app_action`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Dovrin-Token": tokenOf(target.launcherUrl) },
    body: JSON.stringify({ action: { action: "navigate", projectId: null, route } }),
  });
  return { status: response.status, body: await response.text() };
}

async function openMain(url = dovrin.mainUrl): Promise<{ page: Page; ipc: string[]; consoleErrors: string[] }> {
  const page = await browser.context.newPage();
  const ipc: string[] = [];
  const consoleErrors: string[] = [];
  page.on("request", (r) => {
    const path = new URL(r.url()).pathname;
    if (path.startsWith("/ipc/")) ipc.push(`${decodeURIComponent(path.slice(5))} ${r.postData() ?? ""}`);
  });
  page.on("console", (m) => {
    if (m.type() === "error") consoleErrors.push(m.text());
  });
  await page.goto(url);
  return { page, ipc, consoleErrors };
}

describe("app actions", () => {
  it("arrive while the page navigates, with one subscription for the life of the page", async () => {
    const { page, ipc } = await openMain();
    const appActionSubscriptions = () => ipc.filter((c) => c.startsWith("plugin:event|") && c.includes("app-action"));
    await page.waitForSelector(".sidebar");
    await expect.poll(() => appActionSubscriptions().length).toBe(1);

    // Six navigations; the action goes out right after the last one.
    for (const label of ["Notes", "Scan", "Ports", "Agent", "Settings"]) await page.click(`.nav-item >> text=${label}`);
    const sent = page.click(".nav-item >> text=Projects").then(() => dispatchFromLauncher(dovrin, "/ports"));
    expect((await sent).status).toBe(200);
    await page.waitForFunction(() => window.location.hash === "#/ports");

    expect(appActionSubscriptions().map((c) => c.split(" ")[0])).toEqual(["plugin:event|listen"]);
    await page.close();
  });
});

describe("the page without a session", () => {
  it.each([
    ["without a token", () => dovrin.mainUrl.replace(/\?token=[^#]*/, "")],
    ["with a token dovrin does not know", () => dovrin.mainUrl.replace(/token=[0-9a-f]+/, `token=${"0".repeat(64)}`)],
    ["in the launcher without a token", () => dovrin.launcherUrl.replace(/\?token=[^#]*/, "")],
  ])("shows the not-connected message %s, not the shell", async (_, address) => {
    const { page } = await openMain(address());
    await page.waitForSelector("[data-testid=not-connected]");
    expect(await page.locator("[role=alert] h1").textContent()).toBe("Not connected to Dovrin");
    expect(await page.locator(".sidebar").count()).toBe(0);
    await page.close();
  });

  it("shows a banner once the event stream drops", async () => {
    const own = await startDovrin();
    const { page, ipc } = await openMain(own.mainUrl);
    await page.waitForSelector(".sidebar");
    await expect.poll(() => ipc.some((c) => c.startsWith("plugin:event|listen"))).toBe(true);
    expect(await page.locator(".events-lost-banner").count()).toBe(0);
    await own.stop();
    await page.waitForSelector(".events-lost-banner");
    expect(await page.locator(".events-lost-banner").textContent()).toContain("connection to Dovrin was lost");
    await page.close();
  });
});

describe("the shell in a browser", () => {
  it("draws no drag strips and calls no window service, and names its icon", async () => {
    const { page, ipc, consoleErrors } = await openMain();
    await page.waitForSelector(".sidebar");
    expect(await page.locator(".titlebar-drag-region").count()).toBe(0);
    await page.mouse.click(100, 10);
    await page.mouse.click(600, 10);
    await page.mouse.dblclick(600, 10);
    expect(ipc.filter((c) => c.startsWith("plugin:window|"))).toEqual([]);
    expect(consoleErrors).toEqual([]);

    const icon = await page.locator("link[rel=icon]").getAttribute("href");
    expect(icon).toBeTruthy();
    expect((await fetch(new URL(icon!, dovrin.origin))).status).toBe(200);
    await page.close();
  });

  it("rings what the keyboard reaches with the designed ring, not the browser's", async () => {
    const { page } = await openMain();
    await page.waitForSelector(".sidebar");
    const rings: Array<{ tag: string; style: string; width: string }> = [];
    for (let i = 0; i < 3; ++i) {
      await page.keyboard.press("Tab");
      rings.push(
        await page.evaluate(() => {
          const el = document.activeElement as HTMLElement;
          const s = getComputedStyle(el);
          return { tag: el.tagName, style: s.outlineStyle, width: s.outlineWidth };
        }),
      );
    }
    expect(rings.map((r) => r.tag)).toEqual(["BUTTON", "A", "A"]);
    for (const ring of rings) expect(ring).toMatchObject({ style: "solid", width: "2px" });
    await page.close();
  });

  it("names a Linux UI font first", async () => {
    const { page } = await openMain();
    await page.waitForSelector(".sidebar");
    const family = await page.evaluate(() => getComputedStyle(document.body).fontFamily);
    expect(family.split(",")[0].trim()).toBe("system-ui");
    await page.close();
  });

  it.each(["light", "dark"])("keeps muted text, items, the active item and a disabled button at 4.5:1 or more in the %s theme", async (theme) => {
    const { page } = await openMain();
    await page.waitForSelector(".nav-item-active");
    const ratios = await page.evaluate((choice) => {
      document.documentElement.setAttribute("data-theme", choice);
      const canvas = document.createElement("canvas");
      canvas.width = canvas.height = 1;
      const ctx = canvas.getContext("2d", { willReadFrequently: true })!;
      // Any CSS colour as [r, g, b, a] with components 0..1, as the canvas resolves it.
      const rgba = (css: string) => {
        ctx.clearRect(0, 0, 1, 1);
        ctx.fillStyle = css;
        ctx.fillRect(0, 0, 1, 1);
        const [r, g, b, a] = ctx.getImageData(0, 0, 1, 1).data;
        return [r / 255, g / 255, b / 255, a / 255];
      };
      const over = (top: number[], below: number[]) => [0, 1, 2].map((i) => top[i] * top[3] + below[i] * (1 - top[3])).concat(1);
      const luminance = (c: number[]) => {
        const lin = (v: number) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
        return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2]);
      };
      const contrast = (a: number[], b: number[]) => {
        const [x, y] = [luminance(a), luminance(b)];
        return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
      };
      const style = (selector: string) => getComputedStyle(document.querySelector(selector)!);
      const windowColour = rgba(getComputedStyle(document.documentElement).backgroundColor);
      const sidebar = over(rgba(style(".sidebar").backgroundColor), windowColour);
      const onSidebar = (selector: string) => contrast(over(rgba(style(selector).color), sidebar), sidebar);
      const active = style(".nav-item-active");
      const activeBackground = over(rgba(active.backgroundColor), sidebar);
      // A disabled outline button, as the Agent page's Refresh while it
      // fetches: its text is dimmed by the button's opacity.
      const content = over(rgba(style(".app-content").backgroundColor), windowColour);
      const disabled = document.createElement("button");
      disabled.className = "btn btn-outline btn-md";
      disabled.disabled = true;
      disabled.textContent = "Refresh";
      document.querySelector(".app-content")!.append(disabled);
      const dimmed = rgba(getComputedStyle(disabled).color);
      dimmed[3] *= Number(getComputedStyle(disabled).opacity);
      disabled.remove();
      return {
        windowOpaque: windowColour[3],
        muted: onSidebar(".nav-group-title"),
        item: onSidebar(".nav-item:not(.nav-item-active)"),
        active: contrast(over(rgba(active.color), activeBackground), activeBackground),
        disabled: contrast(over(dimmed, content), content),
      };
    }, theme);
    expect(ratios.windowOpaque).toBe(1);
    expect(ratios.muted).toBeGreaterThanOrEqual(4.5);
    expect(ratios.item).toBeGreaterThanOrEqual(4.5);
    expect(ratios.active).toBeGreaterThanOrEqual(4.5);
    expect(ratios.disabled).toBeGreaterThanOrEqual(4.5);
    await page.close();
  });
});
