// The notes tab and the Markdown view in chromium against the real binary:
// images pasted into the editor, unsafe Markdown, and two windows on one note.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { reportReferenceFrame, reportWorstFrame, watchFrames } from "./frameBudget";
import { pageClientScript, startChromium, startDovrin, type Browser, type Dovrin } from "./harness";

const PNG_BASE64 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

let dovrin: Dovrin;
let browser: Browser;
let projectId: number;

interface Watched { page: Page; dialogs: string[]; consoleLines: string[]; errors: Error[] }

async function openTab(): Promise<Watched> {
  const page = await browser.context.newPage();
  const watched: Watched = { page, dialogs: [], consoleLines: [], errors: [] };
  page.on("dialog", (d) => { watched.dialogs.push(d.message()); void d.dismiss(); });
  page.on("console", (m) => watched.consoleLines.push(m.text()));
  page.on("pageerror", (e) => watched.errors.push(e));
  await mountTab(page);
  return watched;
}

/** Loads the served page afresh on the project's notes tab. */
async function mountTab(page: Page) {
  // A new document, not a hash change: the page's cache starts empty.
  await page.goto("about:blank");
  await page.goto(`${dovrin.mainUrl.split("#")[0]}#/projects/${projectId}?tab=notes`);
  await page.waitForSelector(".notes-tab .notes-add");
  await page.addScriptTag({ content: await pageClientScript() });
}

/** Runs a command through the page's client: its answer, or { error }. */
function call<T>(page: Page, command: string, args: object): Promise<T | { error: string }> {
  return page.evaluate(
    ([c, a]) => (window as unknown as { dovrinClient: { invoke: (c: string, a: object) => Promise<unknown> } }).dovrinClient
      .invoke(c as string, a as object).catch((e: Error) => ({ error: e.message })),
    [command, args] as const,
  ) as Promise<T | { error: string }>;
}

async function createNote(page: Page, title: string, body: string): Promise<number> {
  const id = await call<number>(page, "create_project_note", { projectId, title, body, noteType: "idea" });
  if (typeof id !== "number") throw new Error(`create failed: ${JSON.stringify(id)}`);
  return id;
}

async function storedNote(page: Page, id: number) {
  const notes = await call<Array<{ id: number; title: string; body: string }>>(page, "list_project_notes", { projectId });
  if (!Array.isArray(notes)) throw new Error(JSON.stringify(notes));
  return notes.find((n) => n.id === id);
}

/** Pastes files built in the page from Base64 (or of a size filled with zeros) into the body field. */
async function pasteImage(page: Page, file: { base64?: string; size?: number; type: string }) {
  await page.evaluate(({ base64, size, type }) => {
    const bytes = base64 ? Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)) : new Uint8Array(size!);
    const data = new DataTransfer();
    data.items.add(new File([bytes], "pasted.png", { type }));
    const area = document.querySelector<HTMLTextAreaElement>("textarea.note-body-input")!;
    area.focus();
    area.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, file);
}

beforeAll(async () => {
  [dovrin, browser] = await Promise.all([startDovrin(), startChromium()]);
  const folder = join(dovrin.home, "alpha");
  mkdirSync(folder, { recursive: true });
  const { page } = await openTabless();
  const project = await call<{ id: number }>(page, "create_project", { input: { name: "Alpha", localPath: folder } });
  if (!("id" in project)) throw new Error(project.error);
  projectId = project.id;
  await page.close();
});

async function openTabless() {
  const page = await browser.context.newPage();
  await page.goto(dovrin.mainUrl);
  await page.waitForSelector(".sidebar");
  await page.addScriptTag({ content: await pageClientScript() });
  return { page };
}

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
});

describe("images pasted into the note editor", () => {
  it("stores a pasted PNG, inserts its reference, previews it, and refuses one over 20 MB", async () => {
    const { page, errors } = await openTab();
    await page.click(".notes-add");
    await page.fill("#note-title", "With image");
    await page.fill("textarea.note-body-input", "before");
    await pasteImage(page, { base64: PNG_BASE64, type: "image/png" });
    await page.waitForFunction(() => /!\[\]\(noteimg:\d+\)/.test(document.querySelector("textarea")!.value));
    const body = await page.inputValue("textarea.note-body-input");
    const id = Number(/noteimg:(\d+)/.exec(body)![1]);
    expect(body).toBe(`before\n![](noteimg:${id})\n`);
    expect(await call(page, "get_note_image", { id })).toBe(`data:image/png;base64,${PNG_BASE64}`);

    // Over the store's limit: refused by the native side, the body and the store unchanged.
    // 28 MB of JSON through a sanitizer build takes its time: the deadline only ends a hang.
    const refused = page.waitForResponse((r) => r.url().includes("import_note_image_bytes"), { timeout: 240_000 });
    await pasteImage(page, { size: 20 * 1024 * 1024 + 1, type: "image/png" });
    expect((await refused).status()).not.toBe(200);
    await page.waitForSelector(".note-insert-image:not([disabled])");
    expect(await page.inputValue("textarea.note-body-input")).toBe(body);
    expect(await call(page, "get_note_image", { id: id + 1 })).toHaveProperty("error");

    await page.click(".note-mode");
    await page.waitForFunction(() => {
      const img = document.querySelector<HTMLImageElement>(".note-preview img");
      return img !== null && img.src.startsWith("data:image/png;base64,") && img.complete && img.naturalWidth === 1;
    });
    await page.click(".note-save");
    await page.waitForSelector(".note-editor", { state: "detached" });
    const notes = await call<Array<{ title: string; body: string }>>(page, "list_project_notes", { projectId });
    expect(notes).toEqual(expect.arrayContaining([expect.objectContaining({ title: "With image", body })]));
    expect(errors).toEqual([]);
    await page.close();
  }, 300_000);
});

describe("unsafe Markdown in a note", () => {
  it("shows HTML as text, drops a script link's target and runs no handler", async () => {
    const seed = await openTabless();
    const id = await createNote(seed.page, "Unsafe",
      "<b>x</b>\n\n[a](javascript:alert(1))\n\n<img src=x onerror=alert(1)>\n\nafter <img src=y onerror=\"console.log('ran')\"> end");
    await seed.page.close();
    const { page, dialogs, consoleLines, errors } = await openTab();
    await page.click(`[data-note="${id}"]`);
    const view = page.locator(".note-detail .markdown-view");
    await view.waitFor();
    expect(await view.locator("b").count()).toBe(0);
    expect(await view.locator("img").count()).toBe(0);
    const text = await view.textContent();
    expect(text).toContain("<b>x</b>");
    expect(text).toContain("<img src=x onerror=alert(1)>");
    const link = view.locator("a", { hasText: "a" });
    expect(await link.getAttribute("href")).toBeNull();
    await link.click();
    // Give a stray handler every chance: a round trip through the page's own event loop.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    expect(dialogs).toEqual([]);
    expect(consoleLines.filter((l) => l.includes("ran"))).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe("the Notes page", () => {
  it("lists notes of every project and opens the note's project tab on a click", async () => {
    const { page } = await openTabless();
    await createNote(page, "Seen on the page", "some **bold** body");
    await page.goto(`${dovrin.mainUrl.split("#")[0]}#/notes`);
    const card = page.locator(".notes-page .note-card", { hasText: "Seen on the page" });
    await card.waitFor();
    expect(await card.locator(".markdown-view strong").textContent()).toBe("bold");
    expect(await card.locator(".note-project").textContent()).toBe("Alpha");
    await card.click();
    await page.waitForFunction((id) => location.hash === `#/projects/${id}?tab=notes`, projectId);
    await page.locator(".notes-tab .note-card", { hasText: "Seen on the page" }).waitFor();
    await page.close();
  });
});

describe("saving", () => {
  it("keeps the stored note whole when the page closes before Save", async () => {
    const { page } = await openTab();
    const id = await createNote(page, "Draft", "stored text");
    await mountTab(page);
    await page.click(`[data-note="${id}"] .note-edit`);
    await page.fill("textarea.note-body-input", "typed but never saved");
    await page.close();
    const again = await openTab();
    expect(await storedNote(again.page, id)).toMatchObject({ title: "Draft", body: "stored text" });
    await again.page.click(`[data-note="${id}"] .note-edit`);
    expect(await again.page.inputValue("textarea.note-body-input")).toBe("stored text");
    await again.page.close();
  });

  it("two windows on one note: the later save wins whole", async () => {
    const a = await openTab();
    const id = await createNote(a.page, "Shared", "start");
    const b = await openTab();
    for (const w of [a, b]) {
      await mountTab(w.page);
      await w.page.click(`[data-note="${id}"] .note-edit`);
    }
    await a.page.fill("textarea.note-body-input", "text from A\n".repeat(50));
    await b.page.fill("textarea.note-body-input", "text from B");
    await a.page.click(".note-save");
    await a.page.waitForSelector(".note-editor", { state: "detached" });
    expect(await storedNote(a.page, id)).toMatchObject({ body: "text from A\n".repeat(50) });
    await b.page.click(".note-save");
    await b.page.waitForSelector(".note-editor", { state: "detached" });
    expect(await storedNote(b.page, id)).toMatchObject({ title: "Shared", body: "text from B" });
    // Window A reads the stored text again when it opens the note next time.
    await mountTab(a.page);
    await a.page.click(`[data-note="${id}"] .note-edit`);
    expect(await a.page.inputValue("textarea.note-body-input")).toBe("text from B");
    await Promise.all([a.page.close(), b.page.close()]);
  });
});

describe("a 1 MB note", () => {
  const line = "- item with **bold**, `code` and a [link](https://example.com/path)\n";
  const big = `# Big\n\n${line.repeat(Math.ceil(1_000_000 / line.length))}`;
  const typed = "typed into a big note";

  async function editBig(): Promise<Watched> {
    const watched = await openTab();
    const { page } = watched;
    const id = await createNote(page, "Big", big);
    await mountTab(page);
    await page.click(`[data-note="${id}"] .note-edit`);
    return watched;
  }

  /** Types at the end of the field, and the worst frame meanwhile. */
  async function typeAtEnd(page: Page): Promise<number> {
    await page.locator("textarea").evaluate((area: HTMLTextAreaElement) => {
      area.focus();
      area.setSelectionRange(area.value.length, area.value.length);
    });
    const worst = await watchFrames(page);
    await page.keyboard.type(typed);
    await page.waitForFunction((text) => document.querySelector("textarea")!.value.endsWith(text), typed);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    return worst();
  }

  it("is edited by typing, its worst frame reported beside a bare text area's", async () => {
    const { page } = await editBig();
    const ours = await typeAtEnd(page);
    expect(await page.inputValue("textarea.note-body-input")).toBe(big + typed);
    // The browser's own cost of the same typing, in the same run.
    const bare = await browser.context.newPage();
    await bare.setContent("<textarea style=\"width: 40rem; height: 10rem; font-family: monospace\"></textarea>");
    await bare.locator("textarea").evaluate((area: HTMLTextAreaElement, text) => { area.value = text; }, big);
    reportReferenceFrame("typing in a bare text area of 1 MB", await typeAtEnd(bare));
    reportWorstFrame("typing in a 1 MB note", ours);
    await Promise.all([page.close(), bare.close()]);
  }, 300_000);

  it("switches to preview and draws every line, its worst frame reported", async () => {
    const { page, errors } = await editBig();
    await page.locator("textarea").evaluate((area: HTMLTextAreaElement, text) => {
      area.setRangeText(text, area.value.length, area.value.length);
    }, `\n${typed}`);
    const worst = await watchFrames(page);
    await page.click(".note-mode");
    // The typed paragraph comes last: once it is drawn, every item before it is.
    await page.waitForFunction((text) => document.querySelector(".note-preview .markdown-view > p:last-child")?.textContent === text,
      typed, { timeout: 480_000 });
    expect(await page.locator(".note-preview .markdown-view li").count()).toBe(Math.ceil(1_000_000 / line.length));
    expect(await page.locator(".note-preview li").first().innerHTML()).toBe(
      'item with <strong>bold</strong>, <code class="md-code-inline">code</code> and a <a href="https://example.com/path" class="md-link">link</a>');
    reportWorstFrame("switching a 1 MB note to preview", await worst());
    // Back in edit mode the field has the text as it was before the switch.
    await page.click(".note-mode");
    expect(await page.inputValue("textarea.note-body-input")).toBe(`${big}\n${typed}`);
    // A worker that cannot start shows up here as well as in the figure.
    expect(errors).toEqual([]);
    await page.close();
  }, 600_000);
});
