// Pieces both notes views share: chips, the completion button, the
// completed toggle, the view switch and the drag-and-drop board.
import { useState, type DragEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { ProjectNote } from "../../bridge/types";
import { CheckCircleIcon, CircleIcon } from "../icons";
import { Badge, Button, cx } from "../../components/primitives";
import { isCompleted } from "./noteModel";

export type NotesLayout = "list" | "board";

export function FilterChip({ label, active, onClick }: { label: string; active: boolean; onClick: () => void }) {
  return (
    <button type="button" className={cx("filter-chip", active && "filter-chip-active")} aria-pressed={active} onClick={onClick}>
      {label}
    </button>
  );
}

export function CompleteButton({ note, onToggle }: { note: ProjectNote; onToggle: () => void }) {
  const { t } = useTranslation();
  const done = isCompleted(note);
  const tip = done ? t("notesTab.markIncomplete") : t("notesTab.markComplete");
  return (
    <button
      type="button"
      className={cx("note-complete", done && "note-complete-done")}
      title={tip}
      aria-label={tip}
      onClick={(e) => {
        e.stopPropagation();
        onToggle();
      }}>
      {done ? <CheckCircleIcon size={16} /> : <CircleIcon size={16} />}
    </button>
  );
}

/** Shown only when some note is completed. */
export function CompletedToggle({ count, shown, onToggle }: { count: number; shown: boolean; onToggle: () => void }) {
  const { t } = useTranslation();
  if (count === 0) return null;
  return (
    <Button size="sm" className="notes-completed-toggle" onClick={onToggle} aria-pressed={shown}>
      <CheckCircleIcon size={14} />
      {shown ? t("notesTab.hideCompleted") : t("notesTab.showCompleted")}
      <Badge>{count}</Badge>
    </Button>
  );
}

export function ViewSwitch({ layout, onSwitch, label }: { layout: NotesLayout; onSwitch: () => void; label?: string }) {
  const { t } = useTranslation();
  return (
    <div className="notes-view-switch" role="group" aria-label={label}>
      {(["list", "board"] as const).map((v) => (
        <Button key={v} size="sm" variant={layout === v ? "primary" : "outline"} aria-pressed={layout === v} onClick={onSwitch}>
          {v === "list" ? t("common.listView") : t("common.boardView")}
        </Button>
      ))}
    </div>
  );
}

export interface NoteBoardProps<N extends ProjectNote> {
  columns: string[];
  labelOf: (type: string) => string;
  notesOf: (type: string) => N[];
  emptyText: string;
  renderCard: (note: N) => ReactNode;
  onMove: (note: N, type: string) => void;
  find: (id: number) => N | undefined;
}

/** One column per type; dropping a card on another column changes its type. */
export function NoteBoard<N extends ProjectNote>({ columns, labelOf, notesOf, emptyText, renderCard, onMove, find }: NoteBoardProps<N>) {
  const [dragged, setDragged] = useState<number | null>(null);
  const [target, setTarget] = useState<string | null>(null);
  const clear = () => {
    setDragged(null);
    setTarget(null);
  };

  const onDrop = (event: DragEvent, type: string) => {
    event.preventDefault();
    const id = Number(event.dataTransfer.getData("text/plain"));
    clear();
    const note = find(id);
    if (note && note.noteType !== type) onMove(note, type);
  };

  return (
    <div className="notes-board">
      {columns.map((type) => {
        const cards = notesOf(type);
        return (
          <section
            key={type}
            className={cx("notes-column", target === type && "notes-column-target")}
            data-column={type}
            onDragOver={(e) => {
              e.preventDefault();
              e.dataTransfer.dropEffect = "move";
              setTarget(type);
            }}
            onDragLeave={(e) => {
              if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setTarget((t) => (t === type ? null : t));
            }}
            onDrop={(e) => onDrop(e, type)}>
            <header className="notes-column-head">
              <span>{labelOf(type)}</span>
              <Badge>{cards.length}</Badge>
            </header>
            {cards.length === 0 && <div className="notes-column-empty">{emptyText}</div>}
            {cards.map((note) => (
              <div
                key={note.id}
                draggable
                className={cx("notes-board-card", dragged === note.id && "notes-dragging")}
                onDragStart={(e) => {
                  e.dataTransfer.setData("text/plain", String(note.id));
                  e.dataTransfer.effectAllowed = "move";
                  setDragged(note.id);
                }}
                onDragEnd={clear}>
                {renderCard(note)}
              </div>
            ))}
          </section>
        );
      })}
    </div>
  );
}
