// The Notes page: every project's notes, to read, search, complete and
// re-categorise; a click goes to the note's project.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import { api, keys } from "../../bridge/commands";
import type { NoteWithProject } from "../../bridge/types";
import { ChevronRightIcon } from "../../components/icons";
import { SearchIcon } from "../icons";
import { Badge, Card, EmptyState, HelpTooltip, Spinner, TextInput, cx } from "../../components/primitives";
import { formatRelative } from "../../lib/format";
import { MarkdownView } from "../../markdown/Markdown";
import { columnList, isCompleted, searchNotes, typeLabel, visibleNotes } from "./noteModel";
import { CompleteButton, CompletedToggle, FilterChip, NoteBoard, ViewSwitch, type NotesLayout } from "./NoteParts";
import { useNoteCategories } from "./useCategories";
import { useNoteChanges } from "./useNoteChanges";
import "./notes.css";

export function NotesView() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const categories = useNoteCategories();
  const { data: notes, isPending } = useQuery({ queryKey: keys.allNotes(), queryFn: api.listAllNotes });
  const changes = useNoteChanges<NoteWithProject>(keys.allNotes());
  const [search, setSearch] = useState("");
  const [chip, setChip] = useState<string | null>(null);
  const [layout, setLayout] = useState<NotesLayout>("list");
  const [showCompleted, setShowCompleted] = useState(false);

  const all = notes ?? [];
  const columns = columnList(categories, all);
  const matching = searchNotes(all, search);
  const completedCount = all.filter(isCompleted).length;
  const label = (type: string) => typeLabel(categories, type);
  const open = (note: NoteWithProject) => navigate(`/projects/${note.projectId}?tab=notes`);

  const header = (note: NoteWithProject) => (
    <div className="note-card-head">
      <CompleteButton note={note} onToggle={() => void changes.toggleCompleted(note)} />
      {/* The card opens on a click; the keyboard reaches it through its title. */}
      <button
        type="button"
        className={cx("note-title", "note-open", isCompleted(note) && "note-title-done")}
        onClick={(e) => {
          e.stopPropagation();
          open(note);
        }}>
        {note.title}
      </button>
      <Badge>{label(note.noteType)}</Badge>
      <span className="note-project">{note.projectName}</span>
      <ChevronRightIcon size={14} />
    </div>
  );

  const list = visibleNotes(matching, chip, showCompleted);
  return (
    <div className="notes-page">
      <header className="page-header">
        <div>
          <h1 className="page-title">
            {t("notes.title")} <HelpTooltip text={t("notes.help")} />
          </h1>
          <p className="page-description">{t("notes.description")}</p>
        </div>
        <span className="notes-count">{t("notes.count", { count: all.length })}</span>
      </header>
      <div className="notes-toolbar">
        <label className="notes-search">
          <SearchIcon size={14} />
          <TextInput value={search} placeholder={t("notes.searchPlaceholder")} onChange={(e) => setSearch(e.target.value)} />
        </label>
        <CompletedToggle count={completedCount} shown={showCompleted} onToggle={() => setShowCompleted((s) => !s)} />
        <ViewSwitch layout={layout} onSwitch={() => setLayout((l) => (l === "list" ? "board" : "list"))} />
      </div>
      {isPending ? (
        <div className="notes-loading">
          <Spinner size={24} />
        </div>
      ) : layout === "list" ? (
        <>
          <div className="notes-chips">
            <FilterChip label={t("common.all")} active={chip === null} onClick={() => setChip(null)} />
            {columns.map((type) => (
              <FilterChip key={type} label={label(type)} active={chip === type} onClick={() => setChip(type)} />
            ))}
          </div>
          {list.length === 0 ? (
            <EmptyState
              title={t("notes.emptyTitle")}
              description={search.trim() !== "" || chip !== null ? t("notes.emptyFilter") : t("notes.emptyAdd")}
            />
          ) : (
            <div className="notes-list">
              {list.map((note) => (
                <Card key={note.id} className={cx("note-card", isCompleted(note) && "note-card-done")} data-note={note.id} onClick={() => open(note)}>
                  {header(note)}
                  {note.body !== "" && <MarkdownView text={note.body} />}
                  <div className="note-age">{formatRelative(note.updatedAt)}</div>
                </Card>
              ))}
            </div>
          )}
        </>
      ) : (
        <NoteBoard
          columns={columns}
          labelOf={label}
          emptyText={t("notes.dragHere")}
          notesOf={(type) => visibleNotes(matching, type, showCompleted)}
          find={(id) => all.find((n) => n.id === id)}
          onMove={(note, type) => void changes.changeType(note, type)}
          renderCard={(note) => (
            <Card className={cx("note-card", isCompleted(note) && "note-card-done")} data-note={note.id} onClick={() => open(note)}>
              {header(note)}
              <div className="note-raw-body">{note.body}</div>
              <div className="note-age">{formatRelative(note.updatedAt)}</div>
            </Card>
          )}
        />
      )}
    </div>
  );
}
