// A 1 MB note in chromium against the real binary: typed into and drawn in
// preview, each with its worst frame reported.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { reportReferenceFrame, reportWorstFrame, watchFrames } from "./frameBudget";
import { notesSession, type Watched } from "./notesSession";

const s = notesSession();

describe("a 1 MB note", () => {
  const line = "- item with **bold**, `code` and a [link](https://example.com/path)\n";
  const big = `# Big\n\n${line.repeat(Math.ceil(1_000_000 / line.length))}`;
  const typed = "typed into a big note";

  async function editBig(): Promise<Watched> {
    const watched = await s.openTab();
    const { page } = watched;
    const id = await s.createNote(page, "Big", big);
    await s.mountTab(page);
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
    const bare = await s.browser.context.newPage();
    await bare.setContent('<textarea style="width: 40rem; height: 10rem; font-family: monospace"></textarea>');
    await bare.locator("textarea").evaluate((area: HTMLTextAreaElement, text) => {
      area.value = text;
    }, big);
    reportReferenceFrame("typing in a bare text area of 1 MB", await typeAtEnd(bare));
    reportWorstFrame("typing in a 1 MB note", ours);
    await Promise.all([page.close(), bare.close()]);
  });

  it("switches to preview and draws every line, its worst frame reported", async () => {
    const { page, errors } = await editBig();
    await page.locator("textarea").evaluate((area: HTMLTextAreaElement, text) => {
      area.setRangeText(text, area.value.length, area.value.length);
    }, `\n${typed}`);
    const worst = await watchFrames(page);
    await page.click(".note-mode");
    // The typed paragraph comes last: once it is drawn, every item before it is.
    await page.waitForFunction((text) => document.querySelector(".note-preview .markdown-view > p:last-child")?.textContent === text, typed, {
      timeout: 480_000,
    });
    expect(await page.locator(".note-preview .markdown-view li").count()).toBe(Math.ceil(1_000_000 / line.length));
    expect(await page.locator(".note-preview li").first().innerHTML()).toBe(
      'item with <strong>bold</strong>, <code class="md-code-inline">code</code> and a <a href="https://example.com/path" class="md-link">link</a>',
    );
    reportWorstFrame("switching a 1 MB note to preview", await worst());
    // Back in edit mode the field has the text as it was before the switch.
    await page.click(".note-mode");
    expect(await page.inputValue("textarea.note-body-input")).toBe(`${big}\n${typed}`);
    // A worker that cannot start shows up here as well as in the figure.
    expect(errors).toEqual([]);
    await page.close();
  });
});
