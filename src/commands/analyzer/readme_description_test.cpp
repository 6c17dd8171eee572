/*
 * Checks readme_description by its exact output: a table of small READMEs, one README of the usual
 * shape with logo, badges and warning, and inputs picked for their length. The table and the whole
 * README use a limit well above the expected text, so only the length tests depend on cutting.
 * markdown_inline_text is not called directly here; the inline rules are seen through the
 * description.
 */
#include "commands/analyzer/readme_description.h"

#include <gtest/gtest.h>

#include <string>

namespace kavel::analyzer {
namespace {

// Both texts are C strings, so a row cannot hold a NUL byte; the result is a std::string, so the
// comparison is by content.
struct Case {
  const char* readme;
  const char* description;
};

TEST(ReadmeDescription, TakesTheFirstParagraphOfProse) {
  // Several rows pair a mark that is resolved with a look-alike that must stay: the star in "2 *
  // 3" has spaces on both sides, "&bogus;" names no character, and `<Button>` is code rather than
  // a tag.
  const Case cases[] = {
      // Markdown
      {"# Shop\n\nA **storefront**.\n", "A storefront."},
      {"A *fast*, __small__ and `tiny` tool.\nIt has two lines.\n\nNot this.\n",
       "A fast, small and tiny tool. It has two lines."},
      {"Use `<Button>` and `a*b*c` as they are.\n", "Use <Button> and a*b*c as they are."},
      {"Keep snake_case_names, 2 * 3 and ~~old~~ new.\n", "Keep snake_case_names, 2 * 3 and old new."},
      {"See [the docs](https://x.dev/a_(b)) and [guide][g].\n", "See the docs and guide."},
      {"Escaped \\*stars\\* and \\[brackets\\] stay.\n", "Escaped *stars* and [brackets] stay."},
      {"Fish &amp; chips &#8212; &lt;fresh&gt;&nbsp;daily &bogus;\n", "Fish & chips \u2014 <fresh> daily &bogus;"},
      {"Title\n=====\n\nSubtitle\n--------\n\nThe body.\n", "The body."},
      {"```sh\nnpm install\n```\n\n    indented code\n\nAfter code.\n", "After code."},
      {"- a list item\n- another\n\n| a | b |\n\n***\n\nProse.\n", "Prose."},
      {"> [!NOTE]\n> Beta software.\n\n> A quoted tagline.\n", "A quoted tagline."},
      {"[!TIP]\nThe text.\n", "The text."},
      // HTML
      {"<p align=\"center\">\n  <img src=\"logo.svg\"\n       alt=\"Logo\" width=\"120\">\n</p>\nA tool.\n", "A tool."},
      {"<h1 align=\"center\">\n  Logo\n</h1>\n<!-- a comment\n  over lines -->\nAfter.\n", "After."},
      {"<div align=\"center\"><b>Dovrin</b> keeps projects.</div>\n", "Dovrin keeps projects."},
      {"Use <b>bold</b> words<br>and breaks.\n", "Use bold words and breaks."},
      {"Mail <team@example.com> or see <https://x.dev>.\n", "Mail team@example.com or see https://x.dev."},
      {"a < b and c > d\n", "a < b and c > d"},
      // link definitions and badges
      {"[circleci-image]: https://circleci.com/gh/x.svg?style=svg&circle-token=abc123\n[npm]: https://npm.im/x\n\nReal.\n",
       "Real."},
      {"[![Build][circleci-image]][circleci-url] [![npm](https://img.shields.io/npm/v/x.svg)](https://npm.im/x)\n"
       "![MIT](https://img.shields.io/badge/license-MIT-blue.svg)\nThe tool.\n",
       "The tool."},
      {"Text with ![a logo](logo.png) inside.\n", "Text with inside."},
      // nothing to take
      {"# Only a heading\n\n![badge](x.svg)\n", ""},
      {"", ""},
      {"<img src=\"x.png\"\n", ""},
  };
  // EXPECT lets the remaining rows run after a failure, and the printed README tells which row it
  // was.
  for (const auto& c : cases) EXPECT_EQ(readme_description(c.readme, 200), c.description) << c.readme;
}

TEST(ReadmeDescription, AWholeReadmeAsProjectsWriteThem) {
  const std::string readme =
      "<p align=\"center\">\n"
      "  <a href=\"https://x.dev\"><img src=\"https://raw.example/logo.png\" alt=\"x\" width=\"200\"></a>\n"
      "</p>\n\n"
      "<h1 align=\"center\">x</h1>\n\n"
      "[![Build Status][circleci-image]][circleci-url] [![Coverage](https://img.shields.io/c.svg)](https://c)\n\n"
      "> [!WARNING]\n> Still beta.\n\n"
      "A **fast**, _minimal_ [web framework](https://x.dev) for Node.js &amp; Deno.\n"
      "It serves `HTTP/2`.\n\n"
      "## Install\n\n```\nnpm i x\n```\n\n"
      "[circleci-image]: https://circleci.com/gh/x.svg?style=svg&circle-token=0123456789abcdef\n"
      "[circleci-url]: https://circleci.com/gh/x\n";
  // The paragraph's two source lines are joined by one space, and the blank line before "##
  // Install" ends it.
  EXPECT_EQ(readme_description(readme, 200), "A fast, minimal web framework for Node.js & Deno. It serves HTTP/2.");
}

TEST(ReadmeDescription, IsCutToTheLengthInCharacters) {
  std::string line;
  for (int i = 0; i < 250; ++i) line += "\xC3\xA9";  // "é", two bytes each
  // substr counts bytes: 200 characters of two bytes are 400. The leading "**" does not use up the
  // limit.
  EXPECT_EQ(readme_description("**" + line + "**\n", 200), line.substr(0, 400));
  // A paragraph of one long line is read only as far as needed.
  const std::string long_text(2'000'000, 'w');
  EXPECT_EQ(readme_description(long_text, 200), long_text.substr(0, 200));
  // Each round adds seven bytes for six characters.
  std::string words;
  while (words.size() < 100'000) words += "wo\xC3\xA9rd ";
  // Three characters are four bytes here; a limit counted in bytes would cut "é" in half.
  EXPECT_EQ(readme_description(words, 3), "wo\xC3\xA9");
  // No bracket is ever closed, so each one is plain text. Searching to the end for a partner from
  // every bracket would take quadratic time.
  const std::string brackets(200'000, '[');
  EXPECT_EQ(readme_description(brackets + "\n", 200), brackets.substr(0, 200));
}

}  // namespace
}  // namespace kavel::analyzer
