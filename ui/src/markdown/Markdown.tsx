// Markdown text as the page's own elements. Raw HTML stays literal text and
// every URL passes `sanitizeUrl` before an element is built.
import { memo, type ComponentPropsWithoutRef, type MouseEvent, type ReactNode } from "react";
import ReactMarkdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { api, keys } from "../bridge/commands";
import { cx } from "../components/primitives";
import { noteImageId, sanitizeUrl } from "./urls";
import "./markdown.css";

// Without a raw-HTML plugin react-markdown turns HTML into text nodes.
const remarkPlugins = [remarkGfm];

function urlTransform(url: string, key: string): string {
  return sanitizeUrl(url, key === "src");
}

function textOf(children: ReactNode): string {
  if (typeof children === "string") return children;
  if (Array.isArray(children)) return children.map(textOf).join("");
  return "";
}

function openExternally(event: MouseEvent<HTMLAnchorElement>, href: string | undefined) {
  if (!href?.startsWith("http")) return;
  event.preventDefault();
  api.openUrl(href).catch(() => undefined);
}

export function NoteImage({ id, alt }: { id: number; alt: string }) {
  const { t } = useTranslation();
  const query = useQuery({
    queryKey: keys.noteImage(id),
    queryFn: () => api.getNoteImage(id),
    staleTime: Infinity,
  });
  if (query.isPending) return <span className="md-image-placeholder" data-note-image={id} />;
  if (query.isError) return <span className="md-image-missing">{t("notesTab.imageNotFound")}</span>;
  return <img className="md-image" src={query.data} alt={alt} data-note-image={id} />;
}

const components: Components = {
  a: ({ node: _node, href, children, ...rest }) => (
    <a {...rest} href={href || undefined} className="md-link" onClick={(e) => openExternally(e, href)}>
      {children}
    </a>
  ),
  img: ({ node: _node, src, alt }) => {
    const source = typeof src === "string" ? src : "";
    const id = noteImageId(source);
    if (id !== null) return <NoteImage id={id} alt={alt ?? ""} />;
    return <img className="md-image" src={source || undefined} alt={alt ?? ""} />;
  },
  code: ({ node: _node, className, children, ...rest }: ComponentPropsWithoutRef<"code"> & { node?: unknown }) => {
    const block = (className ?? "").includes("language-") || textOf(children).includes("\n");
    return <code {...rest} className={cx(block ? "md-code-block" : "md-code-inline", className)}>{children}</code>;
  },
  pre: ({ node: _node, ...rest }) => <pre {...rest} className="md-pre" />,
};

/** Renders Markdown text; `extraClass` is added to the container. */
export const MarkdownView = memo(function MarkdownView({ text, extraClass }: { text: string; extraClass?: string }) {
  return (
    <div className={cx("markdown-view", extraClass)}>
      <ReactMarkdown remarkPlugins={remarkPlugins} urlTransform={urlTransform} components={components}>
        {text}
      </ReactMarkdown>
    </div>
  );
});
