// The PDF viewer: the file's bytes opened with pdf.js, pages drawn one below the
// other, each only once it comes within 600 px of the visible column.
import { useEffect, useRef, useState, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { GlobalWorkerOptions, getDocument, type PDFDocumentLoadingTask, type PDFDocumentProxy, type RenderTask } from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import { api } from "../bridge/commands";
import { Spinner } from "../components/primitives";
import { errorText } from "../views/errors";
import { FileWarningIcon } from "../views/project/files/fileIcons";
import { pageDrawing, placeholderHeight } from "./pageSizing";
import "./pdf.css";

GlobalWorkerOptions.workerSrc = workerUrl;

const COLUMN_PADDING = 32;
const RESIZE_DELAY_MS = 150;

type Status = "loading" | "ready" | "error";

export function PdfPreview({ rootPath, relativePath }: { rootPath: string; relativePath: string }) {
  const { t } = useTranslation();
  const [doc, setDoc] = useState<PDFDocumentProxy | null>(null);
  const [status, setStatus] = useState<Status>("loading");
  const [failure, setFailure] = useState("");
  const [pageWidth, setPageWidth] = useState(0);
  const column = useRef<HTMLDivElement>(null);

  useEffect(() => {
    setDoc(null);
    setStatus("loading");
    let cancelled = false;
    let task: PDFDocumentLoadingTask | null = null;
    api
      .readProjectFileBytes(rootPath, relativePath)
      .then((bytes) => {
        if (cancelled) return null;
        task = getDocument({ data: bytes });
        return task.promise;
      })
      .then(
        (opened) => {
          if (cancelled || opened === null) return;
          setDoc(opened);
          setStatus("ready");
        },
        (error: unknown) => {
          if (cancelled) return;
          setFailure(errorText(error));
          setStatus("error");
        },
      );
    return () => {
      cancelled = true;
      if (task) void task.destroy();
    };
  }, [rootPath, relativePath]);

  useEffect(() => {
    const el = column.current;
    if (!el) return;
    const measure = () => {
      const width = el.clientWidth - COLUMN_PADDING;
      if (width > 0) setPageWidth(width);
    };
    measure();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const observer = new ResizeObserver(() => {
      clearTimeout(timer);
      timer = setTimeout(measure, RESIZE_DELAY_MS);
    });
    observer.observe(el);
    return () => {
      observer.disconnect();
      clearTimeout(timer);
    };
  }, [status]);

  if (status === "loading")
    return (
      <div className="pdf-center muted">
        <Spinner /> {t("files.pdfLoading")}
      </div>
    );
  if (status === "error" || doc === null) {
    return (
      <div className="pdf-center muted">
        <FileWarningIcon size={28} />
        <div className="pdf-error-title">{t("files.pdfError")}</div>
        <div>{t("files.pdfErrorDesc")}</div>
        {failure && <div className="pdf-native-error">{failure}</div>}
      </div>
    );
  }
  return (
    <div className="pdf-column" ref={column} role="region" tabIndex={0} aria-label={relativePath}>
      {Array.from({ length: doc.numPages }, (_, i) => (
        <PdfPage key={i} doc={doc} pageNumber={i + 1} pageWidth={pageWidth} column={column} />
      ))}
    </div>
  );
}

function PdfPage({
  doc,
  pageNumber,
  pageWidth,
  column,
}: {
  doc: PDFDocumentProxy;
  pageNumber: number;
  pageWidth: number;
  column: RefObject<HTMLDivElement | null>;
}) {
  const frame = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [due, setDue] = useState(false);
  const [aspect, setAspect] = useState<number | null>(null);
  const [rendered, setRendered] = useState(false);

  useEffect(() => {
    if (due || !frame.current) return;
    const observer = new IntersectionObserver(
      (seen) => {
        if (seen.some((e) => e.isIntersecting)) setDue(true);
      },
      { root: column.current, rootMargin: "600px 0px 600px 0px" },
    );
    observer.observe(frame.current);
    return () => observer.disconnect();
  }, [due, column]);

  useEffect(() => {
    if (!due || pageWidth <= 0) return;
    let wanted = true;
    let task: RenderTask | null = null;
    setRendered(false);
    doc
      .getPage(pageNumber)
      .then((page) => {
        if (!wanted || !canvas.current) return;
        const natural = page.getViewport({ scale: 1 });
        setAspect(natural.height / natural.width);
        const drawing = pageDrawing(natural.width, natural.height, pageWidth, window.devicePixelRatio);
        const el = canvas.current;
        el.width = drawing.canvasWidth;
        el.height = drawing.canvasHeight;
        el.style.width = `${drawing.cssWidth}px`;
        el.style.height = `${drawing.cssHeight}px`;
        const context = el.getContext("2d");
        if (!context) return;
        task = page.render({ canvasContext: context, viewport: page.getViewport({ scale: drawing.scale }) });
        return task.promise.then(() => {
          if (wanted) setRendered(true);
        });
      })
      .catch(() => undefined);
    return () => {
      wanted = false;
      task?.cancel();
    };
  }, [due, pageWidth, doc, pageNumber]);

  return (
    <div
      ref={frame}
      className="pdf-page"
      data-page={pageNumber}
      data-rendered={rendered ? "" : undefined}
      style={rendered ? undefined : { height: placeholderHeight(pageWidth, aspect) }}>
      <canvas ref={canvas} style={rendered ? undefined : { display: "none" }} />
      {!rendered && (
        <div className="pdf-page-spinner">
          <Spinner size={14} />
        </div>
      )}
    </div>
  );
}
