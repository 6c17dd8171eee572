import { describe, expect, it } from "vitest";
import { chunkLines, clampTreeWidth, HIGHLIGHT_CHUNK_CHARS, fileIconKind, formatSize, imageType, isEnvFile, languageOf } from "./fileKinds";

describe("the file tree's rules", () => {
  it.each([
    ["Makefile", "plain", "bash"],
    [".env", "plain", "plaintext"],
    ["a.JSON", "braces", "json"],
    ["README.md", "text", "markdown"],
    ["x.tsx", "code", "typescript"],
    ["y.toml", "plain", "plaintext"],
    ["index.vue", "code", "xml"],
    ["Dockerfile", "plain", "bash"],
  ])("%s gets the %s icon and %s colouring", (name, icon, language) => {
    expect(fileIconKind(name)).toBe(icon);
    expect(languageOf(name)).toBe(language);
  });

  it.each([
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1048576, "1.0 MB"],
  ])("%d bytes show as %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it("tells dotenv files and images by name", () => {
    expect([".env", ".env.local", "prod.env", "env.ts"].map(isEnvFile)).toEqual([true, true, true, false]);
    expect([imageType("a.PNG"), imageType("png"), imageType("a.txt")]).toEqual(["image/png", null, null]);
  });

  it("splits 1,000 lines into chunks of 200 and notes the longest line", () => {
    const content = Array.from({ length: 1000 }, (_, i) => (i === 437 ? "x".repeat(90) : `line ${i}`)).join("\n");
    const { chunks, longestLine } = chunkLines(content);
    expect(chunks.map((c) => c.firstLine)).toEqual([0, 200, 400, 600, 800]);
    expect(chunks.every((c) => c.lineCount === 200)).toBe(true);
    expect(chunks[1].text.split("\n")[0]).toBe("line 200");
    expect(longestLine).toBe(90);
  });

  it.each([
    ["ordinary lines", Array.from({ length: 1000 }, (_, i) => `const v${i} = ${i};`).join("\n"), [false, false, false, false, false]],
    ["one minified line", "x".repeat(600 * 1024), [true]],
    // 200 lines: the first one long, the line feeds between them counted too.
    ["a chunk at the limit", ["y".repeat(HIGHLIGHT_CHUNK_CHARS - 199), ...Array(199).fill("")].join("\n"), [false]],
    ["a chunk one character over it", ["y".repeat(HIGHLIGHT_CHUNK_CHARS - 198), ...Array(199).fill("")].join("\n"), [true]],
    [
      "long lines in the second chunk only",
      [...Array(200).fill("short"), ..."ab".split("").map((c) => c.repeat(HIGHLIGHT_CHUNK_CHARS))].join("\n"),
      [false, true],
    ],
  ])("leaves only chunks too long to highlight plain: %s", (_what, content, plain) => {
    expect(chunkLines(content).chunks.map((c) => c.plain)).toEqual(plain);
  });

  it("keeps the tree width between 180 px and the preview's minimum", () => {
    expect(clampTreeWidth(320, 1000)).toBe(320);
    expect(clampTreeWidth(900, 1000)).toBe(755);
    expect(clampTreeWidth(100, 1000)).toBe(180);
    expect(clampTreeWidth(320, 400)).toBe(180);
  });
});
