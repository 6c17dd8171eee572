import { mkdirSync, mkdtempSync, rmSync, symlinkSync, truncateSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { reportWorstFrame, watchFrames } from "./frameBudget";
import { pdfFixture } from "./fixtures";
import { callApi, openPage } from "./views";

const SECRET = "sk-live-9f8e7d6c5b4a39281706";
const DB_PASSWORD = "pw-in-url-5a4b3c";
// A 4x4 PNG of one colour, rgba(208, 32, 64, 255).
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAYAAACp8Z5+AAAAEklEQVR4nGO4oODwHxkzkC4AAJ74IvEYPVofAAAAAElFTkSuQmCC", "base64");
// A minified script of one 600 KB line.
const ONE_LINE_JS = Array.from({ length: 12_000 }, (_, i) => `function f${i}(a,b){return a+b*${i}}var v${i}="s${i}";`)
  .join("")
  .slice(0, 600 * 1024);

let dovrin: Dovrin;
let browser: Browser;
let fixtures: string;
let projectId: number;

beforeAll(async () => {
  fixtures = mkdtempSync(join(tmpdir(), "dovrin-files-"));
  const root = join(fixtures, "project");
  mkdirSync(join(root, "order", "beta"), { recursive: true });
  mkdirSync(join(root, "order", "gamma"));
  writeFileSync(join(root, "order", "Alpha"), "alpha\n");
  writeFileSync(join(root, "main.ts"), "// entry\nexport const answer: number = 42;\n");
  writeFileSync(join(root, ".env"), `API_KEY=${SECRET}\nAPP_NAME=demo\nDATABASE_URL=postgres://app:${DB_PASSWORD}@db.local:5432/app\n`);
  writeFileSync(join(root, "logo.png"), PNG);
  writeFileSync(join(root, "doc.pdf"), pdfFixture(2));
  writeFileSync(join(root, "book.pdf"), pdfFixture(10_000));
  writeFileSync(join(root, "bundle.min.js"), ONE_LINE_JS);
  writeFileSync(join(root, "long.py"), Array.from({ length: 1000 }, (_, i) => `x_${i} = "${i}"  # line`).join("\n"));
  writeFileSync(join(root, "blob.bin"), Buffer.from([1, 2, 0, 3, 4]));
  writeFileSync(join(root, "notes.md"), "# Notes title\n\nSome **bold** words.\n");
  writeFileSync(join(root, "Guide.MARKDOWN"), "## Guide\n\n- one\n- two\n");
  writeFileSync(join(root, "packed.md"), Buffer.from([35, 32, 0, 1, 2, 3]));
  mkdirSync(join(root, "many"));
  for (let i = 0; i < 10_000; i++) writeFileSync(join(root, "many", `f-${String(i).padStart(5, "0")}.txt`), "");
  writeFileSync(join(fixtures, "elsewhere.txt"), "FAR-AWAY-CONTENT\n");
  symlinkSync(join(fixtures, "elsewhere.txt"), join(root, "outside.txt"));
  writeFileSync(join(root, "huge.pdf"), "");
  truncateSync(join(root, "huge.pdf"), 64 * 1024 * 1024 + 1);
  [dovrin, browser] = await Promise.all([startDovrin(), startChromium()]);
  const { page } = await openPage(browser, dovrin);
  projectId = (await callApi(page, (api, path) => api.createProject({ name: "Files", localPath: path }), root)).id;
  await page.close();
});

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
  rmSync(fixtures, { recursive: true, force: true });
});

async function openFiles(): Promise<{ page: Page; errors: Error[]; bodies: string[] }> {
  const { page, errors } = await openPage(browser, dovrin, `/projects/${projectId}?tab=files`);
  const bodies: string[] = [];
  page.on("response", (response) => {
    response.body().then(
      (b) => bodies.push(b.toString("latin1")),
      () => undefined,
    );
  });
  await page.locator(".files-tree .tree-row").first().waitFor();
  return { page, errors, bodies };
}

const row = (page: Page, path: string) => page.locator(`.tree-row[data-path="${path}"]`);

describe("the files tab", () => {
  it("lists folders first, then names regardless of case, and opens folders on demand", async () => {
    const { page, errors } = await openFiles();
    await row(page, "order").click();
    await row(page, "order/Alpha").waitFor();
    const names = await page.locator(".tree-row").evaluateAll((rows) => rows.map((r) => r.getAttribute("data-path")));
    const inOrder = names.filter((n) => n?.startsWith("order/"));
    expect(inOrder).toEqual(["order/beta", "order/gamma", "order/Alpha"]);
    await row(page, "order/beta").click();
    await page.getByText("Empty folder").waitFor();
    await row(page, "order").click();
    expect(await row(page, "order/Alpha").count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  it("shows text with highlighting, its size and the editor button", async () => {
    const { page } = await openFiles();
    await row(page, "main.ts").click();
    const code = page.locator(".code-view");
    await code.locator(".hljs-comment").waitFor();
    expect(await code.textContent()).toBe("// entry\nexport const answer: number = 42;\n");
    expect(await page.locator(".preview-size").textContent()).toBe("43 B");
    expect(await page.locator(".preview-head").getByRole("button").textContent()).toBe("Open in VS Code");
    await page.close();
  });

  it("renders Markdown at first, flips to source and back, and keeps the mode for the next file", async () => {
    const { page, errors } = await openFiles();
    const head = page.locator(".preview-head");
    await row(page, "notes.md").click();
    const rendered = page.locator(".preview-markdown");
    await rendered.locator("h1").waitFor();
    expect(await rendered.locator("h1").textContent()).toBe("Notes title");
    expect(await rendered.locator("strong").textContent()).toBe("bold");
    expect(await page.locator(".code-view").count()).toBe(0);

    await head.getByRole("button", { name: "Source" }).click();
    await page.locator(".code-view").waitFor();
    expect(await page.locator(".code-view").textContent()).toBe("# Notes title\n\nSome **bold** words.\n");
    expect(await rendered.count()).toBe(0);

    // Another Markdown file opens in the mode last chosen.
    await row(page, "Guide.MARKDOWN").click();
    await head.getByRole("button", { name: "Preview" }).waitFor();
    await page.locator(".code-view", { hasText: "## Guide" }).waitFor();
    await head.getByRole("button", { name: "Preview" }).click();
    expect(await rendered.locator("li").allTextContents()).toEqual(["one", "two"]);

    // No mode for a Markdown file that is binary, nor for other text.
    await row(page, "packed.md").click();
    await page.getByText("Binary file", { exact: true }).waitFor();
    expect(await head.getByRole("button", { name: "Source" }).count()).toBe(0);
    await row(page, "main.ts").click();
    await page.locator(".code-view .hljs-comment").waitFor();
    expect(await head.getByRole("button").allTextContents()).toEqual(["Open in VS Code"]);
    expect(errors).toEqual([]);
    await page.close();
  });

  it("shows a .env file masked as the native side masks it, and its value never reaches the page", async () => {
    const { page, bodies } = await openFiles();
    await row(page, ".env").click();
    await page.locator(".code-view").waitFor();
    const shown = await page.locator(".code-view").textContent();
    const masked = await callApi(page, (api, path) => api.readAiConfigFile(path, ".env"), join(fixtures, "project"));
    expect(masked.secretsMasked).toBe(true);
    expect(shown).toBe(masked.content);
    expect(shown).toContain("[MASKED]");
    expect(shown).toContain("APP_NAME=demo");
    // The password inside an address too, the rest of the address kept.
    expect(shown).toContain("postgres://app:[MASKED]@db.local:5432/app");
    expect((await page.content()).includes(SECRET)).toBe(false);
    expect((await page.content()).includes(DB_PASSWORD)).toBe(false);
    await expect.poll(() => bodies.some((b) => b.includes("[MASKED]"))).toBe(true);
    expect(bodies.filter((b) => b.includes(SECRET) || b.includes(DB_PASSWORD))).toEqual([]);
    await page.close();
  });

  it("draws an image from its bytes under the policy the app serves, and shows a binary file's notice", async () => {
    const strict = await startChromium({ servedPolicy: true });
    try {
      const page = await strict.context.newPage();
      const served = page.waitForResponse((r) => r.request().resourceType() === "document");
      await page.goto(`${dovrin.mainUrl.split("#")[0]}#/projects/${projectId}?tab=files`);
      await row(page, "logo.png").click();
      const image = page.locator(".preview-image img");
      await image.waitFor();
      // Loaded or refused, it is complete.
      await page.waitForFunction(() => (document.querySelector(".preview-image img") as HTMLImageElement | null)?.complete);
      expect(await image.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBeGreaterThan(0);
      // Its pixels as the page decoded them: every one the PNG's colour.
      const pixels = await image.evaluate((img: HTMLImageElement) => {
        const canvas = document.createElement("canvas");
        canvas.width = img.naturalWidth;
        canvas.height = img.naturalHeight;
        const context = canvas.getContext("2d")!;
        context.drawImage(img, 0, 0);
        const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
        const colours = new Set<string>();
        for (let i = 0; i < data.length; i += 4) colours.add(data.slice(i, i + 4).join(","));
        return [canvas.width, canvas.height, [...colours]];
      });
      expect(pixels).toEqual([4, 4, ["208,32,64,255"]]);
      expect((await image.boundingBox())?.width).toBeGreaterThan(0);
      expect((await served).headers()["content-security-policy"]).toMatch(/(^|; )img-src /);
      await row(page, "blob.bin").click();
      await page.getByText("Binary file").waitFor();
      await page.getByText("Preview is not available for this file type.").waitFor();
    } finally {
      await strict.close();
    }
  });

  it("marks a link that leaves the project and refuses to open it", async () => {
    const { page } = await openFiles();
    const link = row(page, "outside.txt");
    await link.locator(".tree-link").waitFor();
    expect(await link.locator(".tree-chevron").count()).toBe(0);
    await link.click();
    await page.getByText("Unable to read this file.").waitFor();
    const native = await callApi(
      page,
      (api, path) =>
        api.readProjectFile(path, "outside.txt").then(
          () => "",
          (e: Error) => e.message,
        ),
      join(fixtures, "project"),
    );
    expect(native).not.toBe("");
    expect(await page.locator(".preview-native-error").textContent()).toBe(native);
    expect((await page.content()).includes("FAR-AWAY-CONTENT")).toBe(false);
    await page.close();
  });

  it("draws a PDF's pages at device resolution and refuses one above 64 MiB with the native text", async () => {
    const { page } = await openFiles();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Emulation.setDeviceMetricsOverride", { width: 1280, height: 820, deviceScaleFactor: 2, mobile: false });
    await row(page, "doc.pdf").click();
    await page.locator(".pdf-page[data-page='1'][data-rendered]").waitFor();
    expect(await page.locator(".pdf-page").count()).toBe(2);
    // A column of 532 px leaves pages 500 px wide.
    await page.locator(".pdf-column").evaluate((el) => {
      (el as HTMLElement).style.width = "532px";
    });
    await page.waitForFunction(() => document.querySelector<HTMLCanvasElement>(".pdf-page[data-page='1'] canvas")?.width === 1000);
    const size = await page.locator(".pdf-page[data-page='1'] canvas").evaluate((c: HTMLCanvasElement) => [c.width, c.height, c.style.width]);
    expect(size).toEqual([1000, 1333, "500px"]);
    expect(await page.locator(".preview-size").textContent()).toMatch(/ B$/);

    await row(page, "huge.pdf").click();
    await page.getByText("Unable to preview this PDF").waitFor();
    const native = await callApi(
      page,
      (api, path) =>
        api.readProjectFileBytes(path, "huge.pdf").then(
          () => "",
          (e: Error) => e.message,
        ),
      join(fixtures, "project"),
    );
    expect(native).toContain("too large");
    expect(await page.locator(".pdf-native-error").textContent()).toBe(native);
    expect(await page.locator(".preview-size").textContent()).toBe("64.0 MB");
    await page.close();
  });

  it("builds a 10,000-page PDF's pages only near the view as it scrolls, its worst frame reported", async () => {
    const { page, errors } = await openFiles();
    const worstFrame = await watchFrames(page);
    await row(page, "book.pdf").click();
    await page.locator(".pdf-page[data-page='1'][data-rendered]").waitFor();
    const column = page.locator(".pdf-column");
    const built = () => page.locator(".pdf-page").evaluateAll((frames) => frames.map((f) => Number(f.getAttribute("data-page"))));
    // What is built is what the view shows and a band around it, wherever it is scrolled to.
    const near = async (scroll: (el: HTMLElement) => void, around: number, slack = 0) => {
      await column.evaluate(scroll);
      await expect.poll(async () => (await built()).some((p) => Math.abs(p - around) <= slack)).toBe(true);
      const pages = await built();
      expect(pages.length).toBeLessThan(12);
      expect(pages).toEqual(Array.from({ length: pages.length }, (_, i) => pages[0] + i));
    };
    expect((await built())[0]).toBe(1);
    await near((el) => (el.scrollTop = el.scrollHeight / 2), 5000, 10);
    await near((el) => (el.scrollTop = el.scrollHeight), 10_000);
    await page.locator(".pdf-page[data-page='10000'][data-rendered]").waitFor();
    await near((el) => (el.scrollTop = 0), 1);
    expect(errors).toEqual([]);
    reportWorstFrame("files tab, PDF of 10,000 pages", await worstFrame());
    await page.close();
  });

  it("shows a file of one 600 KB line as plain text and says why, its worst frame reported", async () => {
    const { page } = await openFiles();
    const worstFrame = await watchFrames(page);
    await row(page, "bundle.min.js").click();
    const code = page.locator(".code-view");
    await code.waitFor();
    // Drawn in the same frame as the code it is about.
    expect(await page.locator(".preview-long-lines").allTextContents()).toEqual([
      "This file has very long lines; parts of it are shown without highlighting.",
    ]);
    expect(await code.evaluate((el) => el.textContent?.length)).toBe(512 * 1024);
    expect(await code.locator("[class^='hljs-']").count()).toBe(0);
    // A file of ordinary lines is highlighted, with no such notice.
    await row(page, "main.ts").click();
    await code.locator(".hljs-comment").waitFor();
    expect(await page.locator(".preview-long-lines").count()).toBe(0);
    reportWorstFrame("files tab, one line of 600 KB", await worstFrame());
    await page.close();
  });

  it("highlights a long file chunk by chunk as it scrolls near", async () => {
    const { page } = await openFiles();
    await row(page, "long.py").click();
    await page.locator(".code-chunk[data-chunk='0'][data-highlighted] .hljs-string").first().waitFor();
    expect(await page.locator(".code-chunk").count()).toBe(5);
    expect(await page.locator(".code-chunk[data-highlighted]").count()).toBe(1);
    await page.locator(".preview-scroll").evaluate((el) => {
      el.scrollTop = 200 * 20;
    });
    await page.locator(".code-chunk[data-chunk='1'][data-highlighted]").waitFor();
    await page.locator(".preview-scroll").evaluate((el) => {
      el.scrollTop = 0;
    });
    expect(await page.locator(".code-chunk[data-chunk='1'][data-highlighted]").count()).toBe(1);
    expect(await page.locator(".code-chunk[data-chunk='4'][data-highlighted]").count()).toBe(0);
    await page.close();
  });

  it("lists 500 of a 10,000-entry folder, its worst frame reported", async () => {
    const { page } = await openFiles();
    const worstFrame = await watchFrames(page);
    // The listing ends at 500 entries, the first the folder gives, in the listing's order.
    const listed = (await callApi(page, (api, path) => api.listDirectory(path, "many"), join(fixtures, "project"))).map((e) => e.relativePath);
    expect(listed).toHaveLength(500);
    const [first, last, beforeLast] = [listed[0], listed[499], listed[498]];
    await row(page, "many").click();
    await row(page, first).waitFor();
    // Rows are drawn a batch at a time as the tree is scrolled towards them.
    const rows = page.locator('.tree-row[data-path^="many/"]');
    expect(await rows.count()).toBeLessThan(500);
    await expect
      .poll(async () => {
        await page.locator(".files-tree").evaluate((el) => (el.scrollTop = el.scrollHeight));
        return row(page, last).count();
      })
      .toBe(1);
    expect(await rows.evaluateAll((shown) => shown.map((r) => r.getAttribute("data-path")))).toEqual(listed);
    await row(page, last).click();
    await page.locator(".preview-path", { hasText: last }).waitFor();
    // Only the chosen row is marked, here and when the choice moves on.
    const selected = () => page.locator(".tree-row-selected").evaluateAll((rows) => rows.map((r) => r.getAttribute("data-path")));
    expect(await selected()).toEqual([last]);
    await row(page, beforeLast).click();
    await expect.poll(selected).toEqual([beforeLast]);
    reportWorstFrame("files tab, folder of 10,000 entries", await worstFrame());
    await page.close();
  });

  it("resizes the tree with the arrow keys within its bounds", async () => {
    const { page } = await openFiles();
    const separator = page.getByRole("separator", { name: "Resize file tree" });
    await separator.focus();
    await page.keyboard.press("ArrowLeft");
    await expect.poll(() => separator.getAttribute("aria-valuenow")).toBe("304");
    for (let i = 0; i < 10; i++) await page.keyboard.press("ArrowLeft");
    await expect.poll(() => separator.getAttribute("aria-valuenow")).toBe("180");
    const upper = await page.locator(".files-grid").evaluate((el) => el.clientWidth - 245);
    for (let i = 0; i < 60; i++) await page.keyboard.press("ArrowRight");
    await expect.poll(() => separator.getAttribute("aria-valuenow")).toBe(String(upper));
    const column = await page.locator(".files-tree").evaluate((el) => el.getBoundingClientRect().width);
    expect(Math.round(column)).toBe(upper);
    await page.close();
  });
});
