// The preview beside the tree: text, images, PDF documents or a binary notice.
import { Suspense, lazy, useEffect, useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { api, keys } from "../../../bridge/commands";
import type { FileTreeEntry } from "../../../bridge/types";
import { Button, Spinner } from "../../../components/primitives";
import { MarkdownView } from "../../../markdown/Markdown";
import { errorText } from "../../errors";
import { CodeView } from "./CodeView";
import { BinaryIcon, CodeFileIcon, CodeIcon, EyeIcon, FileKindIcon } from "./fileIcons";
import { fileIconKind, formatSize, imageType, isEnvFile, isMarkdown, isPdf, languageOf } from "./fileKinds";

const PdfPreview = lazy(() => import("../../../pdf/PdfPreview").then((m) => ({ default: m.PdfPreview })));

export const PREVIEW_FRESH_MS = 30_000;

export function previewQuery(rootPath: string, entry: FileTreeEntry) {
  return {
    queryKey: keys.filePreview(rootPath, entry.relativePath),
    // Dotenv files are read with the native masking so their values never reach the page.
    queryFn: () => (isEnvFile(entry.name) ? api.readAiConfigFile : api.readProjectFile)(rootPath, entry.relativePath),
    staleTime: PREVIEW_FRESH_MS,
  };
}

export function PreviewPrompt() {
  const { t } = useTranslation();
  return (
    <div className="preview-center muted">
      <CodeIcon size={28} />
      <div className="preview-title">{t("files.select")}</div>
      <div>{t("files.selectDesc")}</div>
    </div>
  );
}

export interface FilePreviewPaneProps {
  rootPath: string;
  entry: FileTreeEntry;
  editorName: string;
  onOpen: () => void;
  /** Markdown files rendered (true) or as source; the tab keeps it across files. */
  markdownRendered: boolean;
  onToggleMarkdown: () => void;
}

export function FilePreviewPane({ rootPath, entry, editorName, onOpen, markdownRendered, onToggleMarkdown }: FilePreviewPaneProps) {
  const { t } = useTranslation();
  const preview = useQuery(previewQuery(rootPath, entry));
  const scroller = useRef<HTMLDivElement>(null);
  const image = imageType(entry.name);
  const markdown = isMarkdown(entry.name);
  const showModeButton = markdown && preview.data !== undefined && !preview.data.binary;
  return (
    <div className="preview-pane">
      <div className="preview-head">
        <FileKindIcon kind={fileIconKind(entry.name)} />
        <span className="preview-path mono">{entry.relativePath}</span>
        {preview.data && <span className="preview-size muted">{formatSize(preview.data.size)}</span>}
        <span className="preview-head-gap" />
        {showModeButton && (
          <Button size="sm" variant="ghost" className="markdown-mode-button" onClick={onToggleMarkdown}>
            {markdownRendered ? (
              <>
                <CodeFileIcon size={12} /> {t("files.viewSource")}
              </>
            ) : (
              <>
                <EyeIcon size={12} /> {t("files.preview")}
              </>
            )}
          </Button>
        )}
        <Button size="sm" onClick={onOpen}>
          {t("files.openIn", { editor: editorName })}
        </Button>
      </div>
      {isPdf(entry.name) ? (
        <div className="preview-body preview-body-pdf">
          <Suspense
            fallback={
              <div className="preview-center muted">
                <Spinner /> Loading PDF viewer...
              </div>
            }>
            <PdfPreview rootPath={rootPath} relativePath={entry.relativePath} />
          </Suspense>
        </div>
      ) : (
        <div className="preview-body preview-scroll" ref={scroller} role="region" tabIndex={0} aria-label={entry.name}>
          {image !== null ? (
            <ImagePreview rootPath={rootPath} entry={entry} type={image} />
          ) : preview.isPending ? (
            <div className="preview-center muted">
              <Spinner /> {t("files.loadingPreview")}
            </div>
          ) : preview.isError ? (
            <ReadError error={preview.error} />
          ) : preview.data.binary ? (
            <div className="preview-center muted">
              <BinaryIcon size={28} />
              <div className="preview-title">{t("files.binary")}</div>
              <div>{t("files.binaryDesc")}</div>
            </div>
          ) : (
            <>
              {preview.data.truncated && <div className="preview-truncated">{t("files.truncated")}</div>}
              {markdown && markdownRendered ? (
                <MarkdownView text={preview.data.content ?? ""} extraClass="preview-markdown" />
              ) : (
                <CodeView content={preview.data.content ?? ""} language={languageOf(entry.name)} scroller={scroller} />
              )}
            </>
          )}
        </div>
      )}
    </div>
  );
}

function ReadError({ error }: { error: unknown }) {
  const { t } = useTranslation();
  return (
    <div className="preview-center">
      <div className="preview-title">{t("files.readError")}</div>
      <div className="muted">{t("files.moved")}</div>
      <div className="preview-native-error mono muted">{errorText(error)}</div>
    </div>
  );
}

/** An image drawn from the file's raw bytes. */
function ImagePreview({ rootPath, entry, type }: { rootPath: string; entry: FileTreeEntry; type: string }) {
  const [state, setState] = useState<{ url: string } | { error: unknown } | null>(null);
  useEffect(() => {
    let url: string | null = null;
    let live = true;
    setState(null);
    api.readProjectFileBytes(rootPath, entry.relativePath).then(
      (bytes) => {
        if (!live) return;
        url = URL.createObjectURL(new Blob([bytes as BlobPart], { type }));
        setState({ url });
      },
      (error: unknown) => {
        if (live) setState({ error });
      },
    );
    return () => {
      live = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [rootPath, entry.relativePath, type]);
  if (state === null)
    return (
      <div className="preview-center muted">
        <Spinner />
      </div>
    );
  if ("error" in state) return <ReadError error={state.error} />;
  return (
    <div className="preview-image">
      <img src={state.url} alt={entry.name} />
    </div>
  );
}
