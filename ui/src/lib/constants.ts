// Small fixed tables the views share, and the note-category helpers.

export const projectStatusLabels: Record<string, string> = { active: "Active", inactive: "Inactive" };

export const inactivityThresholdDays = [30, 90, 180, 365] as const;

export interface NoteCategory {
  key: string;
  label: string;
}

export const defaultNoteCategories: readonly NoteCategory[] = [
  { key: "idea", label: "Idea" },
  { key: "bug", label: "Bug" },
];

function defaults(): NoteCategory[] {
  return defaultNoteCategories.map((c) => ({ ...c }));
}

/** The categories of the `noteCategories` setting; the defaults for anything unusable. */
export function parseNoteCategories(text: string | null | undefined): NoteCategory[] {
  if (!text) return defaults();
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return defaults();
  }
  if (!Array.isArray(value)) return defaults();
  const kept = value
    .filter((c): c is NoteCategory => c !== null && typeof c === "object" && typeof c.key === "string" && c.key !== "" && typeof c.label === "string")
    .map((c) => ({ key: c.key, label: c.label }));
  return kept.length > 0 ? kept : defaults();
}

/** A new key for `label` that no existing category has. */
export function categoryKeyFor(label: string, existing: readonly NoteCategory[]): string {
  let base = label
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "_")
    .replace(/^_+|_+$/g, "");
  if (base === "") base = `category_${existing.length + 1}`;
  const taken = new Set(existing.map((c) => c.key));
  if (!taken.has(base)) return base;
  for (let n = 2; ; n++) if (!taken.has(`${base}_${n}`)) return `${base}_${n}`;
}

/** Badge tone classes of the project statuses. */
export const projectStatusTones: Record<string, string> = { active: "tone-accent", inactive: "tone-muted" };
