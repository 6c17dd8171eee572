// Short texts that may carry Markdown (a project's description, taken from
// its README) shown as plain text: the marks go, the words stay.

const RULES: Array<[RegExp, string]> = [
  [/<[^>]*>/g, ""], // HTML tags
  [/!\[([^\]]*)\]\([^)]*\)/g, "$1"], // images: their alternative text
  [/\[([^\]]+)\]\([^)]*\)/g, "$1"], // links
  [/\[([^\]]+)\]\[[^\]]*\]/g, "$1"], // reference links
  [/`([^`]+)`/g, "$1"],
  [/(\*\*|__)(?=\S)(.+?)(?<=\S)\1/g, "$2"],
  [/~~(?=\S)(.+?)(?<=\S)~~/g, "$1"],
  [/\*(?=\S)(.+?)(?<=\S)\*/g, "$1"],
  [/(^|[^\w])_(?=\S)(.+?)(?<=\S)_(?!\w)/g, "$1$2"], // not inside snake_case words
  [/^\s{0,3}(#{1,6}\s+|>\s?)/gm, ""], // heading and quote marks at a line's start
];

// Escaped punctuation is set aside first, so that no rule takes it for a mark.
const ESCAPED = /\\([\\`*_{}[\]()#+\-.!<>~|])/g;
const SET_ASIDE = /\uE000(\d+)\uE001/g;

export function markdownToPlainText(text: string): string {
  const escaped: string[] = [];
  let out = text.replace(ESCAPED, (_, c: string) => `\uE000${escaped.push(c) - 1}\uE001`);
  for (const [pattern, replacement] of RULES) out = out.replace(pattern, replacement);
  return out
    .replace(SET_ASIDE, (_, i: string) => escaped[Number(i)])
    .replace(/\s+/g, " ")
    .trim();
}
