// Images pasted into the note editor, in chromium against the real binary:
// stored, referenced and previewed, and one over the store's limit refused.
import { describe, expect, it } from "vitest";
import { notesSession } from "./notesSession";

const PNG_BASE64 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

const s = notesSession();

describe("images pasted into the note editor", () => {
  it("stores a pasted PNG, inserts its reference, previews it, and refuses one over 20 MB", async () => {
    const { page, errors } = await s.openTab();
    await page.click(".notes-add");
    await page.fill("#note-title", "With image");
    await page.fill("textarea.note-body-input", "before");
    await s.pasteImage(page, { base64: PNG_BASE64, type: "image/png" });
    await page.waitForFunction(() => /!\[\]\(noteimg:\d+\)/.test(document.querySelector("textarea")!.value));
    const body = await page.inputValue("textarea.note-body-input");
    const id = Number(/noteimg:(\d+)/.exec(body)![1]);
    expect(body).toBe(`before\n![](noteimg:${id})\n`);
    expect(await s.call(page, "get_note_image", { id })).toBe(`data:image/png;base64,${PNG_BASE64}`);

    // Over the store's limit: refused by the native side, the body and the store unchanged.
    // 28 MB of JSON through a sanitizer build takes its time: the deadline only ends a hang.
    const refused = page.waitForResponse((r) => r.url().includes("import_note_image_bytes"));
    await s.pasteImage(page, { size: 20 * 1024 * 1024 + 1, type: "image/png" });
    expect((await refused).status()).not.toBe(200);
    await page.waitForSelector(".note-insert-image:not([disabled])");
    expect(await page.inputValue("textarea.note-body-input")).toBe(body);
    expect(await s.call(page, "get_note_image", { id: id + 1 })).toHaveProperty("error");

    await page.click(".note-mode");
    await page.waitForFunction(() => {
      const img = document.querySelector<HTMLImageElement>(".note-preview img");
      return img !== null && img.src.startsWith("data:image/png;base64,") && img.complete && img.naturalWidth === 1;
    });
    await page.click(".note-save");
    await page.waitForSelector(".note-editor", { state: "detached" });
    const notes = await s.call<Array<{ title: string; body: string }>>(page, "list_project_notes", { projectId: s.projectId });
    expect(notes).toEqual(expect.arrayContaining([expect.objectContaining({ title: "With image", body })]));
    expect(errors).toEqual([]);
    await page.close();
  });
});
