import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { I18nextProvider } from "react-i18next";
import { createQueryClient } from "../../bootstrap";
import type { Project, ProjectNote } from "../../bridge/types";
import { i18n, initI18n } from "../../i18n";
import { fakeBridge, type RecordedCall } from "../../test/fakeBridge";
import { NotesTab } from "./NotesTab";

function note(id: number, fields: Partial<ProjectNote> = {}): ProjectNote {
  return {
    id,
    projectId: 7,
    title: `note ${id}`,
    body: "",
    noteType: "idea",
    completedAt: null,
    createdAt: "2026-01-01 00:00:00",
    updatedAt: "2026-01-01 00:00:00",
    ...fields,
  };
}

type Answer = { status?: number; json?: unknown };

function mount(notes: ProjectNote[], answers: Record<string, (call: RecordedCall) => Answer | Promise<Answer>> = {}) {
  window.history.replaceState(null, "", "/index.html?token=t");
  const bridge = fakeBridge({
    get_settings: () => ({ json: {} }),
    list_project_notes: () => ({ json: notes }),
    ...answers,
  });
  render(
    <I18nextProvider i18n={i18n}>
      <QueryClientProvider client={createQueryClient()}>
        <NotesTab project={{ id: 7 } as Project} />
      </QueryClientProvider>
    </I18nextProvider>,
  );
  return bridge;
}

const commands = (calls: RecordedCall[], name: string) => calls.filter((c) => c.command === name).map((c) => c.body);

function pasteInto(area: HTMLElement, data: { files?: File[]; text?: string }) {
  return fireEvent.paste(area, { clipboardData: { files: data.files ?? [], getData: () => data.text ?? "" } });
}

beforeEach(() => initI18n("en"));
afterEach(() => vi.unstubAllGlobals());

describe("NotesTab", () => {
  it("puts a failed completion back and reads the list again", async () => {
    let reads = 0;
    let failCompletion: () => void = () => undefined;
    const { calls } = mount([], {
      // The second read never answers, so only the undo can bring the note back.
      list_project_notes: () => (++reads === 1 ? { json: [note(1)] } : new Promise<Answer>(() => undefined)),
      set_project_note_completed: () =>
        new Promise<Answer>((resolve) => {
          failCompletion = () => resolve({ status: 500, json: "database is locked" });
        }),
    });
    fireEvent.click(await screen.findByRole("button", { name: "Mark complete" }));
    // Shown completed at once: hidden from the list, counted by the toggle.
    await screen.findByText("Show completed");
    expect(screen.queryByText("note 1")).toBeNull();
    await waitFor(() => expect(commands(calls, "set_project_note_completed")).toEqual([{ id: 1, completed: true }]));
    failCompletion();
    await screen.findByText("note 1");
    expect(screen.queryByText("Show completed")).toBeNull();
    await waitFor(() => expect(reads).toBe(2));
  });

  it("opens the editor with Control+N, saves nothing for a blank title, and creates with the text as typed", async () => {
    const { calls } = mount([], { create_project_note: () => ({ json: 3 }) });
    await screen.findByText("No notes");
    const shortcut = fireEvent.keyDown(window, { key: "N", ctrlKey: true });
    expect(shortcut).toBe(false);
    const title = await screen.findByLabelText("Title");
    expect(document.activeElement).toBe(title);
    fireEvent.change(title, { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    fireEvent.change(title, { target: { value: " Plan " } });
    fireEvent.change(screen.getByLabelText("Body"), { target: { value: "body " } });
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Bug" }));
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.queryByLabelText("Title")).toBeNull());
    expect(commands(calls, "create_project_note")).toEqual([{ projectId: 7, title: " Plan ", body: "body ", noteType: "bug" }]);
  });

  it("inserts two pasted images in clipboard order and falls back to the trimmed path", async () => {
    let next = 40;
    const { calls } = mount([note(1, { title: "n", body: "ab", noteType: "general" })], {
      import_note_image_bytes: () => ({ json: next++ }),
      import_note_image_from_path: () => ({ status: 500, json: "No such file or directory" }),
    });
    fireEvent.click(await screen.findByRole("button", { name: "Edit" }));
    // A type outside the categories gets a chip of its own, active.
    expect(screen.getByRole("button", { name: "general" }).getAttribute("aria-pressed")).toBe("true");
    const area = screen.getByLabelText<HTMLTextAreaElement>("Body");
    area.setSelectionRange(1, 1);
    const png = (name: string) => new File([new Uint8Array([1, 2, 3])], name, { type: "image/png" });
    expect(pasteInto(area, { files: [png("a.png"), png("b.png")] })).toBe(false);
    await waitFor(() => expect(area.value).toBe("a\n![](noteimg:40)\n\n![](noteimg:41)\nb"));
    expect(commands(calls, "import_note_image_bytes")).toEqual([
      { mime: "image/png", dataBase64: "AQID" },
      { mime: "image/png", dataBase64: "AQID" },
    ]);
    area.setSelectionRange(area.value.length, area.value.length);
    expect(pasteInto(area, { text: "  /tmp/missing.PNG  " })).toBe(false);
    await waitFor(() => expect(area.value.endsWith("b/tmp/missing.PNG")).toBe(true));
    expect(commands(calls, "import_note_image_from_path")).toEqual([{ path: "/tmp/missing.PNG" }]);
    expect(pasteInto(area, { text: "plain words" })).toBe(true);
  });

  it("changes the type only when a card lands on another column", async () => {
    const { calls } = mount([note(1, { body: "x" })]);
    fireEvent.click(await screen.findByRole("button", { name: "Board view" }));
    const data = new Map<string, string>();
    const dataTransfer = {
      setData: (k: string, v: string) => data.set(k, v),
      getData: (k: string) => data.get(k) ?? "",
      effectAllowed: "",
      dropEffect: "",
    };
    const card = document.querySelector('[data-note="1"]')!.parentElement!;
    const column = (key: string) => document.querySelector(`[data-column="${key}"]`)!;
    fireEvent.dragStart(card, { dataTransfer });
    fireEvent.drop(column("idea"), { dataTransfer });
    fireEvent.dragStart(card, { dataTransfer });
    fireEvent.drop(column("bug"), { dataTransfer });
    await waitFor(() => expect(commands(calls, "update_project_note")).toEqual([{ id: 1, title: "note 1", body: "x", noteType: "bug" }]));
  });
});
