// Markdown text as the page's own elements. Raw HTML stays literal text and
// every URL passes `sanitizeUrl` before an element is built.
import { memo, useEffect, useState, type ComponentPropsWithoutRef, type MouseEvent, type ReactNode } from "react";
import ReactMarkdown, { type Components } from "react-markdown";
import type { Root } from "hast";
import type { Components as TreeComponents } from "hast-util-to-jsx-runtime";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { api, keys } from "../bridge/commands";
import { cx, Spinner } from "../components/primitives";
import { rehypePlugins, remarkPlugins, urlTransform } from "./pipeline";
import { ProgressiveTree } from "./ProgressiveTree";
import { requestTree } from "./treeClient";
import { externalWebAddress, noteImageId } from "./urls";
import "./markdown.css";

// Up to this length a text is parsed and drawn in one pass; longer ones are
// parsed in the worker and drawn piece by piece.
export const ONE_PASS_LIMIT = 20_000;

function textOf(children: ReactNode): string {
  if (typeof children === "string") return children;
  if (Array.isArray(children)) return children.map(textOf).join("");
  return "";
}

// Another site opens in the system's browser; the page itself never leaves.
function openExternally(event: MouseEvent<HTMLAnchorElement>, href: string | undefined) {
  const address = externalWebAddress(href);
  if (address === null) return;
  event.preventDefault();
  api.openUrl(address).catch(() => undefined);
}

export function NoteImage({ id, alt }: { id: number; alt: string }) {
  const { t } = useTranslation();
  // A miss is kept like an image (null), so that drawing the note again asks no more.
  const query = useQuery({
    queryKey: keys.noteImage(id),
    queryFn: () => api.getNoteImage(id).catch((): string | null => null),
    staleTime: Infinity,
  });
  if (query.isPending) return <span className="md-image-placeholder" data-note-image={id} />;
  if (query.data == null) return <span className="md-image-missing">{t("notesTab.imageNotFound")}</span>;
  return <img className="md-image" src={query.data} alt={alt} data-note-image={id} />;
}

/** The page loads nothing from outside its own origin: say so in place of the image. */
function RemoteImage({ source, alt }: { source: string; alt: string }) {
  const { t } = useTranslation();
  return (
    <span className="md-image-remote" title={source}>
      {alt && <span className="md-image-remote-alt">{alt}</span>}
      <span className="md-image-remote-label">{t("notesTab.remoteImage")}</span>
    </span>
  );
}

const REMOTE_SOURCE = /^([a-z][a-z0-9+.-]*:)?\/\//i;

export const markdownComponents: Components = {
  a: ({ node: _node, href, children, ...rest }) => (
    <a {...rest} href={href || undefined} className="md-link" onClick={(e) => openExternally(e, href)}>
      {children}
    </a>
  ),
  img: ({ node: _node, src, alt }) => {
    const source = typeof src === "string" ? src : "";
    const id = noteImageId(source);
    if (id !== null) return <NoteImage id={id} alt={alt ?? ""} />;
    if (REMOTE_SOURCE.test(source)) return <RemoteImage source={source} alt={alt ?? ""} />;
    return <img className="md-image" src={source || undefined} alt={alt ?? ""} />;
  },
  code: ({ node: _node, className, children, ...rest }: ComponentPropsWithoutRef<"code"> & { node?: unknown }) => {
    const block = (className ?? "").includes("language-") || textOf(children).includes("\n");
    return (
      <code {...rest} className={cx(block ? "md-code-block" : "md-code-inline", className)}>
        {children}
      </code>
    );
  },
  pre: ({ node: _node, ...rest }) => <pre {...rest} className="md-pre" />,
};

const treeComponents = markdownComponents as TreeComponents;

/** A long text: the previous drawing stays until the new tree is built. */
function LongMarkdown({ text }: { text: string }) {
  const [tree, setTree] = useState<Root | null>(null);
  useEffect(() => {
    let current = true;
    void requestTree(text).then((built) => current && setTree(built));
    return () => {
      current = false;
    };
  }, [text]);
  if (!tree) return <Spinner size={16} />;
  return <ProgressiveTree tree={tree} components={treeComponents} />;
}

/** Renders Markdown text; `extraClass` is added to the container. */
export const MarkdownView = memo(function MarkdownView({ text, extraClass }: { text: string; extraClass?: string }) {
  return (
    <div className={cx("markdown-view", extraClass)}>
      {text.length > ONE_PASS_LIMIT ? (
        <LongMarkdown text={text} />
      ) : (
        <ReactMarkdown remarkPlugins={remarkPlugins} rehypePlugins={rehypePlugins} urlTransform={urlTransform} components={markdownComponents}>
          {text}
        </ReactMarkdown>
      )}
    </div>
  );
});
