import { describe, expect, it } from "vitest";
import type { NoteWithProject } from "../../bridge/types";
import { columnList, noteExcerpt, parseCategories, searchNotes, visibleNotes } from "./noteModel";

const IDEA_BUG = [
  { key: "idea", label: "Idea" },
  { key: "bug", label: "Bug" },
];

function note(id: number, fields: Partial<NoteWithProject>): NoteWithProject {
  return {
    id,
    projectId: 1,
    projectName: "Alpha",
    title: "",
    body: "",
    noteType: "idea",
    completedAt: null,
    createdAt: "2026-01-01 00:00:00",
    updatedAt: "2026-01-01 00:00:00",
    ...fields,
  };
}

describe("parseCategories", () => {
  it.each([
    [undefined, IDEA_BUG],
    ["not json", IDEA_BUG],
    ['{"key":"x","label":"X"}', IDEA_BUG],
    ["[]", IDEA_BUG],
    ['[{"key":"","label":"Empty"},{"key":"todo","label":"To do"}]', [{ key: "todo", label: "To do" }]],
    ['[{"key":"a","label":1},null,"x",{"key":"b","label":"B","extra":true}]', [{ key: "b", label: "B" }]],
  ])("%j gives %j", (text, categories) => expect(parseCategories(text)).toEqual(categories));
});

describe("noteExcerpt", () => {
  it.each([
    ["# Title\n- a **bold** word and [the link](https://x.y)", "Title a bold word and the link"],
    ["![](noteimg:3)\ntext", "text"],
    ["  ## h\n\t* item\n> quote `c` ~s~ _e_", "h item quote c s e"],
    ["a".repeat(200), `${"a".repeat(140)}…`],
    ["a".repeat(140), "a".repeat(140)],
    // Characters outside the basic plane count once.
    ["😀".repeat(141), `${"😀".repeat(140)}…`],
    ["😀".repeat(140), "😀".repeat(140)],
  ])("%j gives %j", (body, excerpt) => expect(noteExcerpt(body)).toBe(excerpt));
});

describe("columns, search and filter", () => {
  const notes = [
    note(1, { title: "launch plan", noteType: "general" }),
    note(2, { title: "crash", noteType: "bug", completedAt: "2026-01-02T00:00:00Z" }),
    note(3, { title: "other", projectName: "Beta", noteType: "later" }),
    note(4, { title: "again", noteType: "general" }),
  ];

  it("puts types without a category after the categories, in first-seen order", () => {
    expect(columnList(IDEA_BUG, notes)).toEqual(["idea", "bug", "general", "later"]);
  });

  it("searches trimmed and case-blind in title, body and project name", () => {
    expect(searchNotes(notes, "  LAUNCH ").map((n) => n.id)).toEqual([1]);
    expect(searchNotes(notes, "beta").map((n) => n.id)).toEqual([3]);
    expect(searchNotes(notes, "   ").length).toBe(4);
  });

  it("hides completed notes unless asked and filters by type", () => {
    expect(visibleNotes(notes, null, false).map((n) => n.id)).toEqual([1, 3, 4]);
    expect(visibleNotes(notes, "bug", true).map((n) => n.id)).toEqual([2]);
    expect(visibleNotes(notes, "general", false).map((n) => n.id)).toEqual([1, 4]);
  });
});
