// The notes tab and the Markdown view in chromium against the real binary:
// unsafe Markdown, the Notes page, and two windows on one note.
import { describe, expect, it } from "vitest";
import { notesSession } from "./notesSession";

const s = notesSession();

describe("unsafe Markdown in a note", () => {
  it("shows HTML as text, drops a script link's target and runs no handler", async () => {
    const seed = await s.openTabless();
    const id = await s.createNote(
      seed.page,
      "Unsafe",
      "<b>x</b>\n\n[a](javascript:alert(1))\n\n<img src=x onerror=alert(1)>\n\nafter <img src=y onerror=\"console.log('ran')\"> end",
    );
    await seed.page.close();
    const { page, dialogs, consoleLines, errors } = await s.openTab();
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
    const { page } = await s.openTabless();
    await s.createNote(page, "Seen on the page", "some **bold** body");
    await page.goto(`${s.dovrin.mainUrl.split("#")[0]}#/notes`);
    const card = page.locator(".notes-page .note-card", { hasText: "Seen on the page" });
    await card.waitFor();
    expect(await card.locator(".markdown-view strong").textContent()).toBe("bold");
    expect(await card.locator(".note-project").textContent()).toBe("Alpha");
    await card.click();
    await page.waitForFunction((id) => location.hash === `#/projects/${id}?tab=notes`, s.projectId);
    await page.locator(".notes-tab .note-card", { hasText: "Seen on the page" }).waitFor();
    await page.close();
  });
});

describe("saving", () => {
  it("keeps the stored note whole when the page closes before Save", async () => {
    const { page } = await s.openTab();
    const id = await s.createNote(page, "Draft", "stored text");
    await s.mountTab(page);
    await page.click(`[data-note="${id}"] .note-edit`);
    await page.fill("textarea.note-body-input", "typed but never saved");
    await page.close();
    const again = await s.openTab();
    expect(await s.storedNote(again.page, id)).toMatchObject({ title: "Draft", body: "stored text" });
    await again.page.click(`[data-note="${id}"] .note-edit`);
    expect(await again.page.inputValue("textarea.note-body-input")).toBe("stored text");
    await again.page.close();
  });

  it("two windows on one note: the later save wins whole", async () => {
    const a = await s.openTab();
    const id = await s.createNote(a.page, "Shared", "start");
    const b = await s.openTab();
    for (const w of [a, b]) {
      await s.mountTab(w.page);
      await w.page.click(`[data-note="${id}"] .note-edit`);
    }
    await a.page.fill("textarea.note-body-input", "text from A\n".repeat(50));
    await b.page.fill("textarea.note-body-input", "text from B");
    await a.page.click(".note-save");
    await a.page.waitForSelector(".note-editor", { state: "detached" });
    expect(await s.storedNote(a.page, id)).toMatchObject({ body: "text from A\n".repeat(50) });
    await b.page.click(".note-save");
    await b.page.waitForSelector(".note-editor", { state: "detached" });
    expect(await s.storedNote(b.page, id)).toMatchObject({ title: "Shared", body: "text from B" });
    // Window A reads the stored text again when it opens the note next time.
    await s.mountTab(a.page);
    await a.page.click(`[data-note="${id}"] .note-edit`);
    expect(await a.page.inputValue("textarea.note-body-input")).toBe("text from B");
    await Promise.all([a.page.close(), b.page.close()]);
  });
});
