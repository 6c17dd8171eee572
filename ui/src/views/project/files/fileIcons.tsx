// Line icons of the Files tab.
import { icon } from "../../../components/icons";
import type { FileIconKind } from "./fileKinds";

export const FolderClosedIcon = icon([
  "M4 20h16a2 2 0 0 0 2-2V8a2 2 0 0 0-2-2h-7.9a2 2 0 0 1-1.7-.9l-.8-1.2A2 2 0 0 0 7.9 3H4a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2z",
]);
export const FolderOpenIcon = icon([
  "M6 14l1.5-2.9A2 2 0 0 1 9.2 10H20a2 2 0 0 1 1.9 2.5l-1.5 6A2 2 0 0 1 18.4 20H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h3.9a2 2 0 0 1 1.7.9l.8 1.2a2 2 0 0 0 1.7.9H18a2 2 0 0 1 2 2v2",
]);
const PlainFileIcon = icon(["M15 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V7z", "M14 2v4a2 2 0 0 0 2 2h4"]);
const TextFileIcon = icon([
  "M15 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V7z",
  "M14 2v4a2 2 0 0 0 2 2h4",
  "M10 9H8",
  "M16 13H8",
  "M16 17H8",
]);
export const CodeFileIcon = icon([
  "M15 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V7z",
  "M14 2v4a2 2 0 0 0 2 2h4",
  "M10 12.5 8 15l2 2.5",
  "M14 12.5l2 2.5-2 2.5",
]);
const BracesFileIcon = icon([
  "M15 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V7z",
  "M14 2v4a2 2 0 0 0 2 2h4",
  "M10 12a1 1 0 0 0-1 1v1a1 1 0 0 1-1 1 1 1 0 0 1 1 1v1a1 1 0 0 0 1 1",
  "M14 18a1 1 0 0 0 1-1v-1a1 1 0 0 1 1-1 1 1 0 0 1-1-1v-1a1 1 0 0 0-1-1",
]);
export const FileWarningIcon = icon(["M15 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V7z", "M12 9v4", "M12 17h.01"]);
export const LinkIcon = icon(["M10 13a5 5 0 0 0 7.5.5l3-3a5 5 0 0 0-7-7l-1.7 1.7", "M14 11a5 5 0 0 0-7.5-.5l-3 3a5 5 0 0 0 7 7l1.7-1.7"]);
export const CodeIcon = icon(["M16 18l6-6-6-6", "M8 6l-6 6 6 6"]);
export const BinaryIcon = icon(["M6 20h4", "M14 10h4", "M6 14h2v6", "M14 4h2v6", "M6 4h4v6H6z", "M14 14h4v6h-4z"]);
export const EyeIcon = icon(["M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z", "M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6z"]);

export function FileKindIcon({ kind, size = 14 }: { kind: FileIconKind; size?: number }) {
  if (kind === "braces") return <BracesFileIcon size={size} className="file-icon-warn" />;
  if (kind === "text") return <TextFileIcon size={size} className="file-icon-muted" />;
  if (kind === "code") return <CodeFileIcon size={size} className="file-icon-accent" />;
  return <PlainFileIcon size={size} className="file-icon-muted" />;
}
