import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { Button, TextInput } from "../../components/primitives";
import { categoryKeyFor, parseNoteCategories, type NoteCategory } from "../../lib/constants";
import { PlusIcon, TrashIcon } from "../icons";
import { storeSetting, writeCachedSetting } from "./settingsCache";

/** The categories as saved: labels trimmed, empty ones dropped. */
export function categoriesToSave(list: readonly NoteCategory[]): NoteCategory[] {
  return list.map((c) => ({ key: c.key, label: c.label.trim() })).filter((c) => c.label !== "");
}

export function NoteCategoriesEditor({ stored }: { stored: string | undefined }) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const [edited, setEdited] = useState<NoteCategory[] | null>(null);
  const [newText, setNewText] = useState("");
  const list = edited ?? parseNoteCategories(stored);

  const relabel = (index: number, label: string) => setEdited(list.map((c, i) => (i === index ? { ...c, label } : c)));
  const remove = (index: number) => setEdited(list.filter((_, i) => i !== index));
  const add = () => {
    const label = newText.trim();
    if (label === "") return;
    setEdited([...list, { key: categoryKeyFor(label, list), label }]);
    setNewText("");
  };
  const save = () => {
    const text = JSON.stringify(categoriesToSave(list));
    writeCachedSetting(queryClient, "noteCategories", text);
    void storeSetting(queryClient, "noteCategories", text);
    setEdited(null);
  };

  const lastOne = list.length <= 1;
  return (
    <div className="categories">
      {list.map((category, index) => (
        <div key={category.key} className="category-row" data-key={category.key}>
          <TextInput value={category.label} aria-label={category.key} onChange={(e) => relabel(index, e.target.value)} />
          <button
            type="button"
            className="icon-button"
            disabled={lastOne}
            title={t(lastOne ? "settings.atLeastOneCategory" : "settings.deleteCategory")}
            aria-label={t(lastOne ? "settings.atLeastOneCategory" : "settings.deleteCategory")}
            onClick={() => remove(index)}>
            <TrashIcon size={14} />
          </button>
        </div>
      ))}
      <div className="category-row">
        <TextInput
          value={newText}
          placeholder={t("settings.newCategory")}
          onChange={(e) => setNewText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              add();
            }
          }}
        />
        <Button size="sm" disabled={newText.trim() === ""} onClick={add}>
          <PlusIcon size={12} />
          {t("common.add")}
        </Button>
      </div>
      {edited && (
        <div className="form-actions">
          <Button size="sm" variant="ghost" onClick={() => setEdited(null)}>
            {t("common.cancel")}
          </Button>
          <Button size="sm" variant="primary" onClick={save}>
            {t("settings.saveCategories")}
          </Button>
        </div>
      )}
    </div>
  );
}
