// The note editor dialog: title, type, body with preview, and images by
// paste or by the file dialog. Nothing is stored until Save.
import { forwardRef, memo, useEffect, useLayoutEffect, useRef, useState, type ClipboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../bridge/commands";
import { openDialog } from "../../bridge/services";
import type { ProjectNote } from "../../bridge/types";
import { EyeIcon, ImageIcon, PencilIcon } from "../icons";
import { Modal } from "../../components/Modal";
import { Button, FieldLabel, Spinner, TextArea, TextInput } from "../../components/primitives";
import { MarkdownView } from "../../markdown/Markdown";
import { importImageFiles, looksLikeImagePath, noteImageReference } from "./imageImport";
import type { NoteCategory } from "./noteModel";
import { FilterChip } from "./NoteParts";

export interface NoteEditorProps {
  projectId: number;
  /** The note being edited; null for a new one. */
  note: ProjectNote | null;
  categories: NoteCategory[];
  onClose: () => void;
  onSaved: () => Promise<unknown>;
}

// The body field holds the text itself while it is shown; React neither
// controls it nor knows its first text. React writes a field's value, or its
// default value, back into the element after every key, which for a note of a
// megabyte costs more than a frame. Memoised so that typing in the title
// leaves it alone.
const BodyArea = memo(
  forwardRef<HTMLTextAreaElement, { initial: string; onPaste: (event: ClipboardEvent<HTMLTextAreaElement>) => void }>(function BodyArea(
    { initial, onPaste },
    ref,
  ) {
    const own = useRef<HTMLTextAreaElement | null>(null);
    // The text is read once, when the field appears.
    const [first] = useState(initial);
    useLayoutEffect(() => {
      if (own.current) own.current.value = first;
    }, [first]);
    const attach = (area: HTMLTextAreaElement | null) => {
      own.current = area;
      if (typeof ref === "function") ref(area);
      else if (ref) ref.current = area;
    };
    // Without autocomplete, the browser stops copying the whole text into the
    // page's saved history state after every key, a copy that for a large
    // note takes about as long as the key itself.
    return <TextArea id="note-body" ref={attach} className="note-body-input" autoComplete="off" onPaste={onPaste} />;
  }),
);

const IMAGE_FILTER = { name: "Images", extensions: ["png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"] };

export function NoteEditor({ projectId, note, categories, onClose, onSaved }: NoteEditorProps) {
  const { t } = useTranslation();
  const [title, setTitle] = useState(note?.title ?? "");
  // The body as of the last switch to preview; while editing, the field has the current text.
  const [body, setBody] = useState(note?.body ?? "");
  const [type, setType] = useState(note?.noteType ?? categories[0]?.key ?? "");
  const [preview, setPreview] = useState(false);
  const [importing, setImporting] = useState(false);
  const [saving, setSaving] = useState(false);
  const titleRef = useRef<HTMLInputElement>(null);
  const areaRef = useRef<HTMLTextAreaElement>(null);

  useEffect(() => titleRef.current?.focus(), []);

  const currentBody = () => areaRef.current?.value ?? body;

  const insertAtCursor = (text: string) => {
    const area = areaRef.current;
    if (!area) {
      setBody((b) => b + text);
      return;
    }
    const start = area.selectionStart;
    const end = area.selectionEnd;
    const current = area.value;
    const next = current.slice(0, start) + text + current.slice(end);
    // Written into the element at once so that a second insert reads the new text.
    area.value = next;
    area.setSelectionRange(start + text.length, start + text.length);
    requestAnimationFrame(() => {
      area.focus();
      area.setSelectionRange(start + text.length, start + text.length);
    });
  };

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const images = Array.from(event.clipboardData.files).filter((f) => f.type.startsWith("image/"));
    if (images.length > 0) {
      event.preventDefault();
      setImporting(true);
      importImageFiles(images, insertAtCursor)
        .catch(() => undefined)
        .finally(() => setImporting(false));
      return;
    }
    const path = event.clipboardData.getData("text/plain").trim();
    if (path !== "" && looksLikeImagePath(path)) {
      event.preventDefault();
      api.importNoteImageFromPath(path).then(
        (id) => insertAtCursor(noteImageReference(id)),
        () => insertAtCursor(path),
      );
    }
  };
  // One handler for the field's whole life, so that the memoised field never re-renders.
  const latestPaste = useRef(onPaste);
  latestPaste.current = onPaste;
  const [stablePaste] = useState(() => (event: ClipboardEvent<HTMLTextAreaElement>) => latestPaste.current(event));

  const chooseImage = async () => {
    const path = await openDialog({ multiple: false, filters: [IMAGE_FILTER] }).catch(() => null);
    if (typeof path !== "string") return;
    setImporting(true);
    try {
      insertAtCursor(noteImageReference(await api.importNoteImageFromPath(path)));
    } catch {
      // A failed import inserts nothing.
    } finally {
      setImporting(false);
    }
  };

  const save = async () => {
    if (title.trim() === "" || saving) return;
    const text = currentBody();
    setSaving(true);
    try {
      if (note) await api.updateProjectNote(note.id, title, text, type);
      else await api.createProjectNote(projectId, title, text, type);
      await onSaved();
      onClose();
    } catch {
      // The editor stays open with its content.
      setSaving(false);
    }
  };

  const togglePreview = () => {
    if (!preview) setBody(currentBody());
    setPreview(!preview);
  };

  const chips = categories.map((c) => ({ key: c.key, label: c.label }));
  if (!chips.some((c) => c.key === type)) chips.push({ key: type, label: type });

  return (
    <Modal open onClose={onClose} wide title={note ? t("notesTab.editTitle") : t("notesTab.addTitle")}>
      <div className="note-editor">
        <FieldLabel htmlFor="note-title">{t("notesTab.noteTitle")}</FieldLabel>
        <TextInput id="note-title" ref={titleRef} value={title} onChange={(e) => setTitle(e.target.value)} />
        <FieldLabel>{t("notesTab.noteType")}</FieldLabel>
        <div className="notes-chips">
          {chips.map((c) => (
            <FilterChip key={c.key} label={c.label} active={c.key === type} onClick={() => setType(c.key)} />
          ))}
        </div>
        <div className="note-editor-body-head">
          <FieldLabel htmlFor="note-body">{t("notesTab.body")}</FieldLabel>
          <Button size="sm" variant="ghost" disabled={importing} onClick={() => void chooseImage()} className="note-insert-image">
            {importing ? <Spinner size={14} /> : <ImageIcon size={14} />} {t("notesTab.insertImage")}
          </Button>
          <Button size="sm" variant="ghost" onClick={togglePreview} className="note-mode">
            {preview ? (
              <>
                <PencilIcon size={14} /> {t("notesTab.edit")}
              </>
            ) : (
              <>
                <EyeIcon size={14} /> {t("notesTab.preview")}
              </>
            )}
          </Button>
        </div>
        {preview ? (
          <div className="note-preview">
            {body.trim() === "" ? <span className="note-muted">{t("notesTab.emptyPreview")}</span> : <MarkdownView text={body} />}
          </div>
        ) : (
          <BodyArea ref={areaRef} initial={body} onPaste={stablePaste} />
        )}
        <p className="note-hint">{t("notesTab.markdownHint")}</p>
        <div className="note-editor-actions">
          <Button onClick={onClose}>{t("common.cancel")}</Button>
          <Button variant="primary" disabled={saving} onClick={() => void save()} className="note-save">
            {saving && <Spinner size={14} />} {t("common.save")}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
