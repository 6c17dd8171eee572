// The project's tags in the header: remove, add by typing, or pick a known tag.
import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { api, keys } from "../../bridge/commands";
import type { Project, Tag } from "../../bridge/types";
import { CloseIcon } from "../../components/icons";
import { useOverlay } from "../../components/overlay";
import { Badge } from "../../components/primitives";
import { PlusIcon, TagIcon } from "../icons";

/** Known tags the project lacks whose name contains the typed text, in the list's order. */
export function tagSuggestions(allTags: readonly Tag[], carried: readonly Tag[], text: string): Tag[] {
  const needle = text.trim().toLowerCase();
  const has = new Set(carried.map((tag) => tag.id));
  return allTags.filter((tag) => !has.has(tag.id) && tag.name.toLowerCase().includes(needle));
}

export function TagEditor({ project }: { project: Project }) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState("");
  const allTags = useQuery({ queryKey: keys.allTags(), queryFn: api.listAllTags, staleTime: 30_000 });
  const suggestions = editing ? tagSuggestions(allTags.data ?? [], project.tags, text) : [];
  useOverlay(editing && suggestions.length > 0);

  const refresh = () => {
    void queryClient.invalidateQueries({ queryKey: keys.project(project.id) });
    void queryClient.invalidateQueries({ queryKey: keys.projects() });
    void queryClient.invalidateQueries({ queryKey: keys.allTags() });
  };
  const add = (name: string) => {
    const trimmed = name.trim();
    if (trimmed === "") return;
    setText("");
    api
      .addProjectTag(project.id, trimmed)
      .catch(() => undefined)
      .finally(refresh);
  };
  const remove = (tag: Tag) => {
    api.removeProjectTag(project.id, tag.id).then(refresh, () => undefined);
  };
  const close = () => {
    setEditing(false);
    setText("");
  };

  return (
    <div className="tag-editor">
      {project.tags.map((tag) => (
        <Badge key={tag.id} className="tone-primary tag-badge">
          #{tag.name}
          <button type="button" className="tag-remove" aria-label={t("detail.removeTag", { name: tag.name })} onClick={() => remove(tag)}>
            <CloseIcon size={10} />
          </button>
        </Badge>
      ))}
      {editing ? (
        <div className="tag-input-box">
          <input
            className="field tag-input"
            autoFocus
            value={text}
            placeholder={t("detail.tagPlaceholder")}
            onChange={(e) => setText(e.target.value)}
            onBlur={close}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                add(text);
              }
              if (e.key === "Escape") {
                e.preventDefault();
                e.stopPropagation();
                close();
              }
            }}
          />
          {suggestions.length > 0 && (
            <div className="tag-suggestions" role="listbox" aria-label={t("projects.colTags")}>
              {suggestions.map((tag) => (
                <button
                  key={tag.id}
                  type="button"
                  role="option"
                  aria-selected={false}
                  className="tag-suggestion"
                  onMouseDown={(e) => {
                    e.preventDefault();
                    add(tag.name);
                  }}>
                  <TagIcon size={12} />
                  {tag.name}
                </button>
              ))}
            </div>
          )}
        </div>
      ) : (
        <button type="button" className="tag-add" onClick={() => setEditing(true)}>
          <PlusIcon size={11} />
          <TagIcon size={11} />
          {t("detail.addTag")}
        </button>
      )}
    </div>
  );
}
