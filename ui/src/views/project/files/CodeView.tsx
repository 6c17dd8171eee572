// The preview's code view: highlighted per 200-line chunk, each chunk only once
// it comes within 800 px of the scrolling area; chunks too long to highlight
// quickly stay plain text, with a notice above the code.
import { useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { chunkLines, type CodeChunk } from "./fileKinds";
import { highlightCode } from "./highlighter";

const LINE_HEIGHT = 20;

// The markup of each chunk, highlighted the first time it is asked for.
function chunkMarkup(chunks: readonly CodeChunk[], language: string): (index: number) => string {
  const cache = new Map<number, string>();
  return (index) => {
    let html = cache.get(index);
    if (html === undefined) {
      html = highlightCode(chunks[index].text, language);
      cache.set(index, html);
    }
    return html;
  };
}

export function CodeView({ content, language, scroller }: { content: string; language: string; scroller: RefObject<HTMLDivElement | null> }) {
  const { t } = useTranslation();
  const { chunks, longestLine } = useMemo(() => chunkLines(content), [content]);
  const somePlain = useMemo(() => chunks.some((c) => c.plain), [chunks]);
  // Marks and cached markup belong to one content; a new content starts again at chunk 0.
  const markup = useMemo(() => chunkMarkup(chunks, language), [chunks, language]);
  const [marks, setMarks] = useState(() => ({ markup, set: new Set([0]) as ReadonlySet<number> }));
  const marked = marks.markup === markup ? marks.set : new Set([0]);
  const blocks = useRef<Array<HTMLSpanElement | null>>([]);

  useEffect(() => {
    const root = scroller.current;
    if (!root || chunks.length < 2) return;
    const observer = new IntersectionObserver(
      (seen) => {
        const fresh = seen.filter((e) => e.isIntersecting).map((e) => Number((e.target as HTMLElement).dataset.chunk));
        if (fresh.length === 0) return;
        setMarks((old) => {
          const current = old.markup === markup ? old.set : new Set([0]);
          const added = fresh.filter((i) => !current.has(i));
          return added.length === 0 && old.markup === markup ? old : { markup, set: new Set([...current, ...added]) };
        });
      },
      { root, rootMargin: "800px 0px 800px 0px" },
    );
    for (const block of blocks.current.slice(1, chunks.length)) if (block) observer.observe(block);
    return () => observer.disconnect();
  }, [chunks, markup, scroller]);

  const highlighted = (index: number) => marked.has(index) && !chunks[index].plain;
  return (
    <>
      {somePlain && <div className="preview-long-lines">{t("files.longLines")}</div>}
      <pre className="code-view hljs" style={{ minWidth: `calc(${longestLine}ch + 2rem)` }}>
        {chunks.map((chunk, index) => (
          <span
            key={index}
            ref={(el) => {
              blocks.current[index] = el;
            }}
            data-chunk={index}
            data-highlighted={highlighted(index) ? "" : undefined}
            className="code-chunk"
            style={{ containIntrinsicSize: `auto ${LINE_HEIGHT * chunk.lineCount}px` }}
            {...(highlighted(index) ? { dangerouslySetInnerHTML: { __html: markup(index) } } : { children: chunk.text })}
          />
        ))}
      </pre>
    </>
  );
}
