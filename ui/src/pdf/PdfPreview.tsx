// The PDF viewer: the file's bytes opened with pdf.js, pages drawn one below the
// other. Only the pages within 600 px of the visible column are built at all,
// and a spacer above and below them keeps the column as tall as every page,
// so a document of thousands of pages costs what its few visible ones do.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { GlobalWorkerOptions, getDocument, type PDFDocumentLoadingTask, type PDFDocumentProxy, type RenderTask } from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import { api } from "../bridge/commands";
import { Spinner } from "../components/primitives";
import { errorText } from "../views/errors";
import { FileWarningIcon } from "../views/project/files/fileIcons";
import { PAGE_GAP, pageDrawing, pagesWithin, pageTops, placeholderHeight } from "./pageSizing";
import "./pdf.css";

GlobalWorkerOptions.workerSrc = workerUrl;

const COLUMN_PADDING = 32;
const RESIZE_DELAY_MS = 150;
const BAND = 600;

type Status = "loading" | "ready" | "error";

export function PdfPreview({ rootPath, relativePath }: { rootPath: string; relativePath: string }) {
  const { t } = useTranslation();
  const [doc, setDoc] = useState<PDFDocumentProxy | null>(null);
  const [status, setStatus] = useState<Status>("loading");
  const [failure, setFailure] = useState("");
  const [pageWidth, setPageWidth] = useState(0);
  const [aspects, setAspects] = useState<ReadonlyMap<number, number>>(() => new Map());
  const [view, setView] = useState({ top: 0, height: 0 });
  const column = useRef<HTMLDivElement>(null);

  useEffect(() => {
    setDoc(null);
    setAspects(new Map());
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
    const follow = () =>
      setView((v) => (v.top === el.scrollTop && v.height === el.clientHeight ? v : { top: el.scrollTop, height: el.clientHeight }));
    measure();
    follow();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const observer = new ResizeObserver(() => {
      follow();
      clearTimeout(timer);
      timer = setTimeout(measure, RESIZE_DELAY_MS);
    });
    observer.observe(el);
    // At most one look at the scroll position per frame.
    let frame = 0;
    const onScroll = () => {
      frame ||= requestAnimationFrame(() => {
        frame = 0;
        follow();
      });
    };
    el.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      observer.disconnect();
      clearTimeout(timer);
      cancelAnimationFrame(frame);
      el.removeEventListener("scroll", onScroll);
    };
  }, [status]);

  const onAspect = useCallback((index: number, aspect: number) => {
    setAspects((old) => (old.get(index) === aspect ? old : new Map(old).set(index, aspect)));
  }, []);
  const count = doc?.numPages ?? 0;
  const tops = useMemo(() => pageTops(count, pageWidth, (i) => aspects.get(i)), [count, pageWidth, aspects]);
  // The column's content starts below its top padding.
  const contentTop = view.top - COLUMN_PADDING / 2;
  const [first, end] = pageWidth > 0 ? pagesWithin(tops, contentTop - BAND, contentTop + view.height + BAND) : [0, 0];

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
      {pageWidth > 0 && (
        <>
          {/* The column's gap stands between each spacer and its pages. */}
          {first > 0 && <div className="pdf-spacer" style={{ height: tops[first] - PAGE_GAP }} />}
          {Array.from({ length: end - first }, (_, n) => (
            <PdfPage key={first + n} doc={doc} index={first + n} pageWidth={pageWidth} aspect={aspects.get(first + n)} onAspect={onAspect} />
          ))}
          {end < count && <div className="pdf-spacer" style={{ height: tops[count] - tops[end] - PAGE_GAP }} />}
        </>
      )}
    </div>
  );
}

function PdfPage({
  doc,
  index,
  pageWidth,
  aspect,
  onAspect,
}: {
  doc: PDFDocumentProxy;
  index: number;
  pageWidth: number;
  aspect: number | undefined;
  onAspect: (index: number, aspect: number) => void;
}) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [rendered, setRendered] = useState(false);
  const pageNumber = index + 1;

  useEffect(() => {
    let wanted = true;
    let task: RenderTask | null = null;
    setRendered(false);
    doc
      .getPage(pageNumber)
      .then((page) => {
        if (!wanted || !canvas.current) return;
        const natural = page.getViewport({ scale: 1 });
        onAspect(index, natural.height / natural.width);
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
  }, [pageWidth, doc, pageNumber, index, onAspect]);

  // Its height is the one the spacers count with, drawn or not.
  return (
    <div
      className="pdf-page"
      data-page={pageNumber}
      data-rendered={rendered ? "" : undefined}
      style={{ height: placeholderHeight(pageWidth, aspect ?? null) }}>
      <canvas ref={canvas} style={rendered ? undefined : { display: "none" }} />
      {!rendered && (
        <div className="pdf-page-spinner">
          <Spinner size={14} />
        </div>
      )}
    </div>
  );
}
