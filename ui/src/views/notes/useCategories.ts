import { useSettings } from "../../shell/AppShell";
import { parseCategories, type NoteCategory } from "./noteModel";

export function useNoteCategories(): NoteCategory[] {
  const { data } = useSettings();
  return parseCategories(data?.noteCategories);
}
