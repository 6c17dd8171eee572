// Completion and type changes, shown in the cached list at once and undone
// when the native call fails; the list is read again either way.
import { useQueryClient, type QueryKey } from "@tanstack/react-query";
import { api } from "../../bridge/commands";
import type { ProjectNote } from "../../bridge/types";

export function useNoteChanges<N extends ProjectNote>(queryKey: QueryKey) {
  const queryClient = useQueryClient();

  const optimistic = async (change: (note: N) => N, id: number, call: () => Promise<void>) => {
    await queryClient.cancelQueries({ queryKey });
    const previous = queryClient.getQueryData<N[]>(queryKey);
    queryClient.setQueryData<N[]>(queryKey, (list) => list?.map((n) => (n.id === id ? change(n) : n)));
    try {
      await call();
    } catch {
      queryClient.setQueryData(queryKey, previous);
    } finally {
      void queryClient.invalidateQueries({ queryKey });
    }
  };

  return {
    toggleCompleted: (note: N) => {
      const completed = note.completedAt === null;
      return optimistic(
        (n) => ({ ...n, completedAt: completed ? new Date().toISOString() : null }),
        note.id,
        () => api.setProjectNoteCompleted(note.id, completed),
      );
    },
    changeType: (note: N, noteType: string) =>
      optimistic(
        (n) => ({ ...n, noteType }),
        note.id,
        () => api.updateProjectNote(note.id, note.title, note.body, noteType),
      ),
  };
}
