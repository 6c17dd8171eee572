// What the Files tab decides from a file's name and size alone.
/** The part after the last ".", lower-cased; a name without "." counts whole. */
export function extensionOf(name: string): string {
  const lower = name.toLowerCase();
  const dot = lower.lastIndexOf(".");
  return dot < 0 ? lower : lower.slice(dot + 1);
}

export type FileIconKind = "braces" | "text" | "code" | "plain";

const CODE_EXTENSIONS = new Set([
  "css",
  "go",
  "html",
  "js",
  "jsx",
  "php",
  "py",
  "rb",
  "rs",
  "scss",
  "sh",
  "sql",
  "svelte",
  "swift",
  "ts",
  "tsx",
  "vue",
  "yaml",
  "yml",
]);

export function fileIconKind(name: string): FileIconKind {
  const ext = extensionOf(name);
  if (ext === "json") return "braces";
  if (ext === "md" || ext === "mdx" || ext === "txt") return "text";
  return CODE_EXTENSIONS.has(ext) ? "code" : "plain";
}

const LANGUAGES: Record<string, string> = {
  bash: "bash",
  sh: "bash",
  zsh: "bash",
  css: "css",
  scss: "css",
  go: "go",
  htm: "xml",
  html: "xml",
  svelte: "xml",
  vue: "xml",
  xml: "xml",
  js: "javascript",
  jsx: "javascript",
  json: "json",
  md: "markdown",
  mdx: "markdown",
  ts: "typescript",
  tsx: "typescript",
  php: "php",
  py: "python",
  rb: "ruby",
  rs: "rust",
  sql: "sql",
  swift: "swift",
  toml: "plaintext",
  yaml: "yaml",
  yml: "yaml",
};

export function languageOf(name: string): string {
  const lower = name.toLowerCase();
  if (lower === "dockerfile" || lower === "makefile") return "bash";
  return LANGUAGES[extensionOf(name)] ?? "plaintext";
}

export function isMarkdown(name: string): boolean {
  const lower = name.toLowerCase();
  return lower.endsWith(".md") || lower.endsWith(".markdown") || lower.endsWith(".mdx");
}

export function isPdf(name: string): boolean {
  return name.toLowerCase().endsWith(".pdf");
}

const IMAGE_TYPES: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  bmp: "image/bmp",
  ico: "image/x-icon",
};

/** The media type of an image the preview draws from its bytes, or null. */
export function imageType(name: string): string | null {
  return name.includes(".") ? (IMAGE_TYPES[extensionOf(name)] ?? null) : null;
}

/** Dotenv files hold credentials; their preview is read with the native masking. */
export function isEnvFile(name: string): boolean {
  const lower = name.toLowerCase();
  return lower === ".env" || lower.startsWith(".env.") || lower.endsWith(".env");
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

export function editorLabel(editor: string): string {
  if (editor === "zed") return "Zed";
  if (editor === "cursor") return "Cursor";
  return "VS Code";
}

export const LINES_PER_CHUNK = 200;
// The highlighter's time grows with a chunk's characters: a chunk longer than
// this (a minified bundle's one line) would hold the page for a second or more.
export const HIGHLIGHT_CHUNK_CHARS = 32_768;

export interface CodeChunk {
  firstLine: number;
  text: string;
  lineCount: number;
  /** Too long to highlight without holding the page: shown as plain text. */
  plain: boolean;
}

export function chunkLines(content: string): { chunks: CodeChunk[]; longestLine: number } {
  const lines = content.split("\n");
  const chunks: CodeChunk[] = [];
  let longestLine = 0;
  for (const line of lines) longestLine = Math.max(longestLine, line.length);
  for (let i = 0; i < lines.length; i += LINES_PER_CHUNK) {
    const part = lines.slice(i, i + LINES_PER_CHUNK);
    const text = part.join("\n");
    chunks.push({ firstLine: i, text, lineCount: part.length, plain: text.length > HIGHLIGHT_CHUNK_CHARS });
  }
  return { chunks, longestLine };
}

export const MIN_TREE_WIDTH = 180;
export const MIN_PREVIEW_WIDTH = 240;
export const SEPARATOR_WIDTH = 5;
export const INITIAL_TREE_WIDTH = 320;
export const RESIZE_STEP = 16;

/** A tree width kept between its minimum and what leaves the preview its own. */
export function clampTreeWidth(width: number, containerWidth: number): number {
  const upper = Math.max(MIN_TREE_WIDTH, containerWidth - MIN_PREVIEW_WIDTH - SEPARATOR_WIDTH);
  return Math.min(Math.max(width, MIN_TREE_WIDTH), upper);
}
