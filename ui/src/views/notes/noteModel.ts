// The pure rules of the notes views: categories, columns, excerpts, filters.
import type { ProjectNote } from "../../bridge/types";

export interface NoteCategory {
  key: string;
  label: string;
}

export const DEFAULT_CATEGORIES: NoteCategory[] = [
  { key: "idea", label: "Idea" },
  { key: "bug", label: "Bug" },
];

/** The categories of the "noteCategories" setting, or Idea and Bug when it keeps none. */
export function parseCategories(text: string | undefined): NoteCategory[] {
  if (text === undefined) return DEFAULT_CATEGORIES;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return DEFAULT_CATEGORIES;
  }
  if (!Array.isArray(value)) return DEFAULT_CATEGORIES;
  const kept = value
    .filter(
      (entry): entry is NoteCategory =>
        typeof entry === "object" && entry !== null && typeof entry.key === "string" && entry.key !== "" && typeof entry.label === "string",
    )
    .map(({ key, label }) => ({ key, label }));
  return kept.length > 0 ? kept : DEFAULT_CATEGORIES;
}

export function typeLabel(categories: NoteCategory[], type: string): string {
  return categories.find((c) => c.key === type)?.label ?? type;
}

/** Category keys first, then the types only notes use, in order of first occurrence. */
export function columnList(categories: NoteCategory[], notes: Pick<ProjectNote, "noteType">[]): string[] {
  const columns = categories.map((c) => c.key);
  for (const note of notes) if (!columns.includes(note.noteType)) columns.push(note.noteType);
  return columns;
}

/** A one-line plain-text excerpt of a Markdown body. */
export function noteExcerpt(body: string, limit = 140): string {
  const text = body
    .replace(/!\[[^\]]*\]\([^)]*\)/g, "")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/^[ \t]*[-*+]\s+/gm, "")
    .replace(/^[ \t]*#{1,6}\s+/gm, "")
    .replace(/[`*_~>]/g, "")
    .replace(/\s+/g, " ")
    .trim();
  // Counted in code points, without splitting a long body into an array of them.
  let count = 0;
  let end = 0;
  for (const char of text) {
    if (count === limit) return `${text.slice(0, end)}…`;
    count += 1;
    end += char.length;
  }
  return text;
}

export function isCompleted(note: Pick<ProjectNote, "completedAt">): boolean {
  return note.completedAt !== null;
}

/** Notes shown under a chip (null: "All"), open ones unless completed ones are shown. */
export function visibleNotes<N extends ProjectNote>(notes: N[], chip: string | null, showCompleted: boolean): N[] {
  return notes.filter((n) => (chip === null || n.noteType === chip) && (showCompleted || !isCompleted(n)));
}

/** Notes whose title, body or project name holds the trimmed, lower-cased search text. */
export function searchNotes<N extends ProjectNote & { projectName?: string }>(notes: N[], search: string): N[] {
  const needle = search.trim().toLowerCase();
  if (needle === "") return notes;
  return notes.filter((n) => [n.title, n.body, n.projectName ?? ""].some((field) => field.toLowerCase().includes(needle)));
}
