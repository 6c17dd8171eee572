import { beforeEach, describe, expect, it } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { I18nextProvider } from "react-i18next";
import { HashRouter } from "react-router-dom";
import { createQueryClient } from "../../bootstrap";
import type { NoteWithProject } from "../../bridge/types";
import { i18n, initI18n } from "../../i18n";
import { fakeBridge } from "../../test/fakeBridge";
import { NotesView } from "./NotesView";

function note(id: number, fields: Partial<NoteWithProject>): NoteWithProject {
  return {
    id,
    projectId: id * 10,
    projectName: "Alpha",
    title: `note ${id}`,
    body: "",
    noteType: "idea",
    completedAt: null,
    createdAt: "2026-01-01 00:00:00",
    updatedAt: "2026-01-01 00:00:00",
    ...fields,
  };
}

beforeEach(() => initI18n("en"));

describe("NotesView", () => {
  it("counts all notes, searches, hides completed ones and opens the note's project", async () => {
    window.history.replaceState(null, "", "/index.html?token=t#/notes");
    fakeBridge({
      get_settings: () => ({ json: {} }),
      list_all_notes: () => ({
        json: [
          note(1, { title: "Launch", body: "**go**", noteType: "general" }),
          note(2, { title: "done one", completedAt: "2026-01-02T00:00:00Z" }),
          note(3, { title: "other", projectName: "Beta" }),
        ],
      }),
    });
    render(
      <I18nextProvider i18n={i18n}>
        <QueryClientProvider client={createQueryClient()}>
          <HashRouter>
            <NotesView />
          </HashRouter>
        </QueryClientProvider>
      </I18nextProvider>,
    );
    await screen.findByText("3 notes across all projects");
    expect(screen.queryByText("done one")).toBeNull();
    // A type outside the categories gets a chip labelled by itself.
    expect(screen.getByRole("button", { name: "general" })).toBeTruthy();
    expect(document.querySelector('[data-note="1"] strong')!.textContent).toBe("go");
    fireEvent.change(screen.getByPlaceholderText("Search by title / body / project"), { target: { value: "  BETA " } });
    await waitFor(() => expect(screen.queryByText("Launch")).toBeNull());
    fireEvent.click(screen.getByText("Show completed"));
    fireEvent.change(screen.getByPlaceholderText("Search by title / body / project"), { target: { value: "nothing" } });
    await screen.findByText("Try changing the search or filter.");
    fireEvent.change(screen.getByPlaceholderText("Search by title / body / project"), { target: { value: "" } });
    await screen.findByText("done one");
    fireEvent.click(screen.getByText("other"));
    await waitFor(() => expect(window.location.hash).toBe("#/projects/30?tab=notes"));
  });
});
