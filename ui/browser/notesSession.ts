// One dovrin and one chromium for a notes test file, with a project to hold
// the notes and the steps the notes files share: opening the notes tab,
// calling the page's client, creating and reading notes, pasting files.
import { afterAll, beforeAll } from "vitest";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { pageClientScript, startChromium, startDovrin, type Browser, type Dovrin } from "./harness";

export interface Watched {
  page: Page;
  dialogs: string[];
  consoleLines: string[];
  errors: Error[];
}

export interface NotesSession {
  dovrin: Dovrin;
  browser: Browser;
  projectId: number;
  openTab(): Promise<Watched>;
  mountTab(page: Page): Promise<void>;
  openTabless(): Promise<{ page: Page }>;
  call<T>(page: Page, command: string, args: object): Promise<T | { error: string }>;
  createNote(page: Page, title: string, body: string): Promise<number>;
  storedNote(page: Page, id: number): Promise<{ id: number; title: string; body: string } | undefined>;
  pasteImage(page: Page, file: { base64?: string; size?: number; type: string }): Promise<void>;
}

/** Starts the pair before the file's tests and stops it after them. */
export function notesSession(): NotesSession {
  const s = {
    projectId: 0,

    async openTab() {
      const page = await s.browser.context.newPage();
      const watched: Watched = { page, dialogs: [], consoleLines: [], errors: [] };
      page.on("dialog", (d) => {
        watched.dialogs.push(d.message());
        void d.dismiss();
      });
      page.on("console", (m) => watched.consoleLines.push(m.text()));
      page.on("pageerror", (e) => watched.errors.push(e));
      await s.mountTab(page);
      return watched;
    },

    /** Loads the served page afresh on the project's notes tab. */
    async mountTab(page: Page) {
      // A new document, not a hash change: the page's cache starts empty.
      await page.goto("about:blank");
      await page.goto(`${s.dovrin.mainUrl.split("#")[0]}#/projects/${s.projectId}?tab=notes`);
      await page.waitForSelector(".notes-tab .notes-add");
      await page.addScriptTag({ content: await pageClientScript() });
    },

    async openTabless() {
      const page = await s.browser.context.newPage();
      await page.goto(s.dovrin.mainUrl);
      await page.waitForSelector(".sidebar");
      await page.addScriptTag({ content: await pageClientScript() });
      return { page };
    },

    /** Runs a command through the page's client: its answer, or { error }. */
    call<T>(page: Page, command: string, args: object): Promise<T | { error: string }> {
      return page.evaluate(
        ([c, a]) =>
          (window as unknown as { dovrinClient: { invoke: (c: string, a: object) => Promise<unknown> } }).dovrinClient
            .invoke(c as string, a as object)
            .catch((e: Error) => ({ error: e.message })),
        [command, args] as const,
      ) as Promise<T | { error: string }>;
    },

    async createNote(page: Page, title: string, body: string): Promise<number> {
      const id = await s.call<number>(page, "create_project_note", { projectId: s.projectId, title, body, noteType: "idea" });
      if (typeof id !== "number") throw new Error(`create failed: ${JSON.stringify(id)}`);
      return id;
    },

    async storedNote(page: Page, id: number) {
      const notes = await s.call<Array<{ id: number; title: string; body: string }>>(page, "list_project_notes", { projectId: s.projectId });
      if (!Array.isArray(notes)) throw new Error(JSON.stringify(notes));
      return notes.find((n) => n.id === id);
    },

    /** Pastes files built in the page from Base64 (or of a size filled with zeros) into the body field. */
    async pasteImage(page: Page, file: { base64?: string; size?: number; type: string }) {
      await page.evaluate(({ base64, size, type }) => {
        const bytes = base64 ? Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)) : new Uint8Array(size!);
        const data = new DataTransfer();
        data.items.add(new File([bytes], "pasted.png", { type }));
        const area = document.querySelector<HTMLTextAreaElement>("textarea.note-body-input")!;
        area.focus();
        area.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
      }, file);
    },
  } as NotesSession;

  beforeAll(async () => {
    [s.dovrin, s.browser] = await Promise.all([startDovrin(), startChromium()]);
    const folder = join(s.dovrin.home, "alpha");
    mkdirSync(folder, { recursive: true });
    const { page } = await s.openTabless();
    const project = await s.call<{ id: number }>(page, "create_project", { input: { name: "Alpha", localPath: folder } });
    if (!("id" in project)) throw new Error(project.error);
    s.projectId = project.id;
    await page.close();
  });

  afterAll(async () => {
    await Promise.all([s.browser?.close(), s.dovrin?.stop()]);
  });

  return s;
}
