// A project's notes: list or board, the editor, the detail and deletion.
import { useEffect, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { api, keys } from "../../bridge/commands";
import type { ProjectNote } from "../../bridge/types";
import { confirmDeletion } from "../../components/confirmDialog";
import { CheckCircleIcon, PencilIcon, PlusIcon, TrashIcon } from "../icons";
import { Modal } from "../../components/Modal";
import { Badge, Button, Card, EmptyState, SectionHeading, Spinner, cx } from "../../components/primitives";
import { formatRelative } from "../../lib/format";
import { MarkdownView } from "../../markdown/Markdown";
import type { ProjectTabProps } from "../project/projectTabs";
import { NoteEditor } from "./NoteEditor";
import { columnList, isCompleted, noteExcerpt, typeLabel, visibleNotes } from "./noteModel";
import { CompleteButton, CompletedToggle, FilterChip, NoteBoard, ViewSwitch, type NotesLayout } from "./NoteParts";
import { useNoteCategories } from "./useCategories";
import { useNoteChanges } from "./useNoteChanges";
import "./notes.css";

type Editing = { note: ProjectNote | null } | null;

export function NotesTab({ project }: ProjectTabProps) {
  const projectId = project.id;
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const categories = useNoteCategories();
  const queryKey = keys.notes(projectId);
  const { data: notes, isPending } = useQuery({ queryKey, queryFn: () => api.listProjectNotes(projectId) });
  const changes = useNoteChanges<ProjectNote>(queryKey);
  const [chip, setChip] = useState<string | null>(null);
  const [layout, setLayout] = useState<NotesLayout>("list");
  const [showCompleted, setShowCompleted] = useState(false);
  const [editing, setEditing] = useState<Editing>(null);
  const [detailId, setDetailId] = useState<number | null>(null);

  const all = notes ?? [];
  const refetch = () => queryClient.invalidateQueries({ queryKey });
  const label = (type: string) => typeLabel(categories, type);
  const detail = all.find((n) => n.id === detailId) ?? null;

  const editorOpen = editing !== null;
  useEffect(() => {
    if (editorOpen) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if ((event.metaKey || event.ctrlKey) && event.key.toLowerCase() === "n") {
        event.preventDefault();
        setDetailId(null);
        setEditing({ note: null });
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [editorOpen]);

  const remove = async (note: ProjectNote) => {
    if (!(await confirmDeletion(t("common.delete"), t("notesTab.deleteConfirm", { title: note.title })))) return;
    try {
      await api.deleteProjectNote(note.id);
    } catch {
      // The note stays.
    }
    void refetch();
  };

  const card = (note: ProjectNote, clamp: boolean) => (
    <Card className={cx("note-card", isCompleted(note) && "note-card-done")} data-note={note.id} onClick={() => setDetailId(note.id)}>
      <div className="note-card-head">
        <CompleteButton note={note} onToggle={() => void changes.toggleCompleted(note)} />
        {/* The card opens on a click; the keyboard reaches it through its title. */}
        <button
          type="button"
          className={cx("note-title", "note-open", isCompleted(note) && "note-title-done")}
          onClick={(e) => {
            e.stopPropagation();
            setDetailId(note.id);
          }}>
          {note.title}
        </button>
        {!clamp && <Badge>{label(note.noteType)}</Badge>}
        <span className="note-card-actions">
          <button
            type="button"
            className="icon-button note-edit"
            title={t("common.edit")}
            aria-label={t("common.edit")}
            onClick={(e) => {
              e.stopPropagation();
              setEditing({ note });
            }}>
            <PencilIcon size={14} />
          </button>
          <button
            type="button"
            className="icon-button note-delete"
            title={t("common.delete")}
            aria-label={t("common.delete")}
            onClick={(e) => {
              e.stopPropagation();
              void remove(note);
            }}>
            <TrashIcon size={14} />
          </button>
        </span>
      </div>
      {note.body !== "" && <div className={cx("note-excerpt", clamp && "note-clamp")}>{noteExcerpt(note.body)}</div>}
      <div className="note-age">{formatRelative(note.updatedAt)}</div>
    </Card>
  );

  const list = visibleNotes(all, chip, showCompleted);
  return (
    <div className="notes-tab">
      <div className="notes-tab-head">
        <SectionHeading>{t("notesTab.title")}</SectionHeading>
        <div className="notes-tab-tools">
          <CompletedToggle count={all.filter(isCompleted).length} shown={showCompleted} onToggle={() => setShowCompleted((s) => !s)} />
          <ViewSwitch label={t("notesTab.view")} layout={layout} onSwitch={() => setLayout((l) => (l === "list" ? "board" : "list"))} />
          <Button size="sm" variant="primary" className="notes-add" onClick={() => setEditing({ note: null })}>
            <PlusIcon size={14} /> {t("notesTab.add")}
          </Button>
        </div>
      </div>
      {isPending ? (
        <div className="notes-loading">
          <Spinner size={24} />
        </div>
      ) : layout === "list" ? (
        <>
          <div className="notes-chips">
            <FilterChip label={t("notesTab.all")} active={chip === null} onClick={() => setChip(null)} />
            {categories.map((c) => (
              <FilterChip key={c.key} label={c.label} active={chip === c.key} onClick={() => setChip(c.key)} />
            ))}
          </div>
          {list.length === 0 ? (
            <EmptyState title={t("notesTab.empty")} description={t("notesTab.emptyDesc")} />
          ) : (
            <div className="notes-list">
              {list.map((note) => (
                <div key={note.id}>{card(note, false)}</div>
              ))}
            </div>
          )}
        </>
      ) : (
        <NoteBoard
          columns={columnList(categories, all)}
          labelOf={label}
          emptyText={t("notesTab.dragHere")}
          notesOf={(type) => visibleNotes(all, type, showCompleted)}
          find={(id) => all.find((n) => n.id === id)}
          onMove={(note, type) => void changes.changeType(note, type)}
          renderCard={(note) => card(note, true)}
        />
      )}
      {detail && (
        <Modal open onClose={() => setDetailId(null)} title={detail.title}>
          <div className="note-detail">
            <div className="note-detail-meta">
              <Badge>{label(detail.noteType)}</Badge>
              {isCompleted(detail) && (
                <span className="note-done-mark">
                  <CheckCircleIcon size={14} /> {t("notesTab.completed")}
                </span>
              )}
            </div>
            <div className="note-detail-body">
              {detail.body.trim() === "" ? <span className="note-muted">{t("notesTab.emptyBody")}</span> : <MarkdownView text={detail.body} />}
            </div>
            <div className="note-age">
              {t("notesTab.updated")}: {formatRelative(detail.updatedAt)}
            </div>
            <div className="note-editor-actions">
              <Button onClick={() => void changes.toggleCompleted(detail)}>
                {isCompleted(detail) ? t("notesTab.markIncomplete") : t("notesTab.markComplete")}
              </Button>
              <Button
                variant="primary"
                onClick={() => {
                  setDetailId(null);
                  setEditing({ note: detail });
                }}>
                {t("common.edit")}
              </Button>
            </div>
          </div>
        </Modal>
      )}
      {editing && <NoteEditor projectId={projectId} note={editing.note} categories={categories} onClose={() => setEditing(null)} onSaved={refetch} />}
    </div>
  );
}
