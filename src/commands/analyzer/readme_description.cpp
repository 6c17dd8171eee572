#include "commands/analyzer/readme_description.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "common/text.h"
#include "common/utf8.h"

namespace kavel::analyzer {

namespace {

bool is_ascii_space(char c) { return kAsciiSpace.find(c) != std::string_view::npos; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_punct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}
// Letters and digits of any script: bytes of multi-byte characters count.
bool is_word_byte(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || static_cast<unsigned char>(c) >= 0x80;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_lower(std::string_view text, std::size_t at, std::string_view lower_word) {
  if (text.size() - at < lower_word.size()) return false;
  for (std::size_t k = 0; k < lower_word.size(); ++k)
    if (ascii_lower(text[at + k]) != lower_word[k]) return false;
  return true;
}

// The length of the run of `c` at `i`.
std::size_t run_length(std::string_view text, std::size_t i, char c) {
  std::size_t end = i;
  while (end < text.size() && text[end] == c) ++end;
  return end - i;
}

// ---- HTML ----

// Elements whose text is a heading or no text at all.
constexpr std::array<std::string_view, 9> kHiddenElements = {"h1", "h2", "h3", "h4", "h5", "h6",
                                                             "script", "style", "svg"};
// Elements inside a line of text: they leave no gap where they stood.
constexpr std::array<std::string_view, 17> kInlineElements = {
    "a", "abbr", "b", "code", "del", "em", "i", "ins", "kbd", "mark", "s", "small", "span", "strong", "sub", "sup", "u"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Drops HTML from lines of Markdown, keeping the text between the tags. A
// tag, a comment or the content of a hidden element may run over several
// lines. Code spans are left alone: their text is their own.
class HtmlStripper {
 public:
  // Nothing of HTML is open from the lines before.
  bool at_rest() const { return !in_comment_ && !in_tag_ && hidden_.empty(); }

  std::string strip(std::string_view line) {
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
      if (in_comment_) {
        const std::size_t end = line.find("-->", i);
        if (end == std::string_view::npos) return out;
        in_comment_ = false;
        i = end + 3;
      } else if (in_tag_) {
        i = finish_tag(line, i, out);
      } else if (!hidden_.empty()) {
        const std::size_t close = find_closing(line, i, hidden_);
        if (close == std::string_view::npos) return out;
        hidden_.clear();
        begin_tag(line, close + 2, true);
        i = close + 2 + tag_name_.size();
      } else {
        i = text_at(line, i, out);
      }
    }
    return out;
  }

 private:
  // Ordinary text at `i`; returns where to go on.
  std::size_t text_at(std::string_view line, std::size_t i, std::string& out) {
    const char c = line[i];
    if (c == '\\' && i + 1 < line.size() && is_ascii_punct(line[i + 1])) {
      out.append(line.substr(i, 2));
      return i + 2;
    }
    if (c == '`') {
      const std::size_t n = run_length(line, i, '`');
      std::size_t close = line.find(std::string(n, '`'), i + n);
      while (close != std::string_view::npos && run_length(line, close, '`') != n)
        close = line.find(std::string(n, '`'), close + run_length(line, close, '`'));
      const std::size_t end = close == std::string_view::npos ? i + n : close + n;
      out.append(line.substr(i, end - i));
      return end;
    }
    if (c != '<' || i + 1 >= line.size()) {
      out += c;
      return i + 1;
    }
    if (line.substr(i).starts_with("<!--")) {
      in_comment_ = true;
      return i + 4;
    }
    if (const std::size_t end = autolink_end(line, i); end != std::string_view::npos) {
      out.append(line.substr(i + 1, end - i - 2));
      return end;
    }
    const char next = line[i + 1];
    if (is_ascii_letter(next)) {
      begin_tag(line, i + 1, false);
      return i + 1 + tag_name_.size();
    }
    if (next == '/' && i + 2 < line.size() && is_ascii_letter(line[i + 2])) {
      begin_tag(line, i + 2, true);
      return i + 2 + tag_name_.size();
    }
    if (next == '!' || next == '?') {
      begin_tag(line, i + 1, true);
      tag_name_.clear();
      return i + 2;
    }
    out += c;  // a "<" of the text ("a < b")
    return i + 1;
  }

  // The end of "<scheme:...>" or "<name@host>" at `i`, or npos.
  static std::size_t autolink_end(std::string_view line, std::size_t i) {
    const std::size_t close = line.find('>', i);
    if (close == std::string_view::npos) return close;
    const std::string_view inner = line.substr(i + 1, close - i - 1);
    if (inner.empty() || std::any_of(inner.begin(), inner.end(), [](char c) { return is_ascii_space(c) || c == '<'; }))
      return std::string_view::npos;
    const std::size_t colon = inner.find(':');
    const bool scheme = colon != std::string_view::npos && colon >= 2 && is_ascii_letter(inner[0]) &&
                        std::all_of(inner.begin(), inner.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
                          return is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '.' || c == '-';
                        });
    const bool mail = inner.find('@') != std::string_view::npos && colon == std::string_view::npos;
    return scheme || mail ? close + 1 : std::string_view::npos;
  }

  void begin_tag(std::string_view line, std::size_t name_start, bool closing) {
    in_tag_ = true;
    closing_ = closing;
    quote_ = 0;
    tag_name_.clear();
    for (std::size_t k = name_start; k < line.size() && (is_ascii_letter(line[k]) || is_ascii_digit(line[k]) || line[k] == '-');
         ++k)
      tag_name_ += ascii_lower(line[k]);
  }

  // Goes on inside a tag's attributes; returns where to go on.
  std::size_t finish_tag(std::string_view line, std::size_t i, std::string& out) {
    for (; i < line.size(); ++i) {
      const char c = line[i];
      if (quote_ != 0) {
        if (c == quote_) quote_ = 0;
      } else if (c == '"' || c == '\'') {
        quote_ = c;
      } else if (c == '>') {
        in_tag_ = false;
        const bool self_closing = i > 0 && line[i - 1] == '/';
        if (!closing_ && !self_closing && is_one_of(kHiddenElements, tag_name_)) hidden_ = tag_name_;
        if (!is_one_of(kInlineElements, tag_name_)) out += ' ';
        return i + 1;
      }
    }
    return i;
  }

  // Where "</name" starts at or after `i` (any letter case), or npos.
  static std::size_t find_closing(std::string_view line, std::size_t i, const std::string& name) {
    for (std::size_t at = line.find("</", i); at != std::string_view::npos; at = line.find("</", at + 2)) {
      const std::size_t after = at + 2 + name.size();
      if (starts_with_lower(line, at + 2, name) &&
          (after >= line.size() || !(is_ascii_letter(line[after]) || is_ascii_digit(line[after]))))
        return at;
    }
    return std::string_view::npos;
  }

  bool in_comment_ = false;
  bool in_tag_ = false;
  bool closing_ = false;
  char quote_ = 0;
  std::string tag_name_;
  std::string hidden_;  // the element whose content is dropped until it closes
};

// ---- Inline Markdown ----

// Character references people write in READMEs.
std::optional<std::string> character_reference(std::string_view text, std::size_t i, std::size_t* end) {
  const std::size_t semicolon = text.find(';', i);
  if (semicolon == std::string_view::npos || semicolon - i > 10) return std::nullopt;
  const std::string_view name = text.substr(i + 1, semicolon - i - 1);
  *end = semicolon + 1;
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"amp", "&"},      {"lt", "<"},        {"gt", ">"},       {"quot", "\""},     {"apos", "'"},
      {"nbsp", " "},     {"copy", "\u00A9"}, {"reg", "\u00AE"}, {"mdash", "\u2014"}, {"ndash", "\u2013"},
      {"hellip", "\u2026"}, {"middot", "\u00B7"}, {"trade", "\u2122"}};
  for (const auto& [n, value] : kNamed)
    if (name == n) return std::string(value);
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  uint32_t code = 0;
  for (const char c : digits) {
    const int value = is_ascii_digit(c)                   ? c - '0'
                      : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                    : -1;
    if (value < 0) return std::nullopt;
    code = code * (hex ? 16 : 10) + static_cast<uint32_t>(value);
  }
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  std::string utf8;
  append_utf8(utf8, code);
  return utf8;
}

// The end of the bracketed text that opens at `i` ("[" or "("), nested ones
// and escaped brackets counted; npos when it does not close.
std::size_t bracket_end(std::string_view text, std::size_t i) {
  const char open = text[i];
  const char close = open == '[' ? ']' : ')';
  int depth = 0;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (text[k] == '\\') {
      ++k;
    } else if (text[k] == open) {
      ++depth;
    } else if (text[k] == close && --depth == 0) {
      return k + 1;
    }
  }
  return std::string_view::npos;
}

struct Link {
  std::string_view text;
  std::size_t end;
};

// "[text](destination)" or "[text][label]" at `i`.
std::optional<Link> link_at(std::string_view text, std::size_t i) {
  const std::size_t label_end = bracket_end(text, i);
  if (label_end == std::string_view::npos || label_end >= text.size()) return std::nullopt;
  if (text[label_end] != '(' && text[label_end] != '[') return std::nullopt;
  const std::size_t end = bracket_end(text, label_end);
  if (end == std::string_view::npos) return std::nullopt;
  return Link{text.substr(i + 1, label_end - i - 2), end};
}

// One run of "*", "_" or "~" that may open or close emphasis.
struct Delimiter {
  std::size_t at;  // in the output
  std::size_t length;
  char mark;
  bool can_open, can_close;
  bool used = false;
};

constexpr int kMaxLinkNesting = 4;

class InlineReader {
 public:
  std::string read(std::string_view text, int nesting) {
    for (std::size_t i = 0; i < text.size();) i = step(text, i, nesting);
    pair_delimiters();
    std::string result;
    std::size_t next = 0;
    for (const Delimiter& d : delimiters_) {
      if (!d.used) continue;
      result.append(out_, next, d.at - next);
      next = d.at + d.length;
    }
    result.append(out_, next);
    return result;
  }

 private:
  std::size_t step(std::string_view text, std::size_t i, int nesting) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size() && is_ascii_punct(text[i + 1])) {
      out_ += text[i + 1];
      return i + 2;
    }
    if (c == '`') {
      const std::size_t n = run_length(text, i, '`');
      for (std::size_t close = text.find('`', i + n); close != std::string_view::npos;) {
        const std::size_t length = run_length(text, close, '`');
        if (length == n) {
          std::string_view code = text.substr(i + n, close - i - n);
          if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ' &&
              code.find_first_not_of(' ') != std::string_view::npos)
            code = code.substr(1, code.size() - 2);
          out_.append(code);
          return close + n;
        }
        close = text.find('`', close + length);
      }
      out_.append(text.substr(i, n));
      return i + n;
    }
    if ((c == '[' || (c == '!' && i + 1 < text.size() && text[i + 1] == '[')) && nesting < kMaxLinkNesting) {
      const bool image = c == '!';
      if (auto link = link_at(text, image ? i + 1 : i)) {
        // An image (a badge, a logo) shows no text; a link shows its own.
        if (!image) out_ += InlineReader().read(link->text, nesting + 1);
        return link->end;
      }
    }
    if (c == '&') {
      std::size_t end = 0;
      if (auto value = character_reference(text, i, &end)) {
        out_ += *value;
        return end;
      }
    }
    if (c == '*' || c == '_' || c == '~') {
      const std::size_t n = run_length(text, i, c);
      const char before = i > 0 ? text[i - 1] : ' ';
      const char after = i + n < text.size() ? text[i + n] : ' ';
      const bool intraword = c == '_' && is_word_byte(before) && is_word_byte(after);
      delimiters_.push_back(
          Delimiter{out_.size(), n, c, !is_ascii_space(after) && !intraword, !is_ascii_space(before) && !intraword});
      out_.append(text.substr(i, n));
      return i + n;
    }
    out_ += c;
    return i + 1;
  }

  // Each closing run takes the nearest open run of the same mark and length;
  // runs left over are text.
  void pair_delimiters() {
    std::vector<std::size_t> open;
    for (std::size_t k = 0; k < delimiters_.size(); ++k) {
      Delimiter& d = delimiters_[k];
      if (d.can_close) {
        auto match = std::find_if(open.rbegin(), open.rend(), [&](std::size_t o) {
          return delimiters_[o].mark == d.mark && delimiters_[o].length == d.length;
        });
        if (match != open.rend()) {
          delimiters_[*match].used = d.used = true;
          open.erase(std::next(match).base(), open.end());
          continue;
        }
      }
      if (d.can_open) open.push_back(k);
    }
  }

  std::string out_;
  std::vector<Delimiter> delimiters_;
};

std::string collapse_spaces(std::string_view text) {
  std::string out;
  bool gap = false;
  for (const char c : text) {
    if (is_ascii_space(c)) {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

// ---- Blocks ----

// The first `count` Unicode scalar values of valid UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool starts_char = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts_char && seen++ == count) return text.substr(0, i);
  }
  return text;
}

// "===" or "---" (blanks allowed): the underline of the title above it, or
// (after a blank line) a rule.
bool is_underline(std::string_view line) {
  return (line.front() == '=' || line.front() == '-') &&
         line.find_first_not_of(line.front() == '=' ? "= \t" : "- \t") == std::string_view::npos;
}

// "***" or "___", three marks or more with blanks between.
bool is_rule(std::string_view line) {
  if (line.front() != '*' && line.front() != '_') return false;
  const std::size_t marks = std::count(line.begin(), line.end(), line.front());
  return marks >= 3 && line.find_first_not_of(std::string(1, line.front()) + " \t") == std::string_view::npos;
}

bool is_list_item(std::string_view line) {
  if ((line.front() == '-' || line.front() == '*' || line.front() == '+') && line.size() > 1 && is_ascii_space(line[1]))
    return true;
  std::size_t digits = 0;
  while (digits < line.size() && digits < 9 && is_ascii_digit(line[digits])) ++digits;
  return digits > 0 && digits + 1 < line.size() && (line[digits] == '.' || line[digits] == ')') &&
         is_ascii_space(line[digits + 1]);
}

// "[label]: destination", a link or footnote definition.
bool is_link_definition(std::string_view line) {
  if (line.front() != '[') return false;
  const std::size_t close = line.find("]:");
  return close != std::string_view::npos && close > 1;
}

// The opening fence of a code block: three or more "`" or "~".
std::optional<std::string> fence_of(std::string_view line) {
  if (line.front() != '`' && line.front() != '~') return std::nullopt;
  const std::size_t n = run_length(line, 0, line.front());
  if (n < 3) return std::nullopt;
  if (line.front() == '`' && line.find('`', n) != std::string_view::npos) return std::nullopt;  // inline code
  return std::string(n, line.front());
}

std::size_t indent_of(std::string_view line) {
  std::size_t width = 0;
  for (const char c : line) {
    if (c == ' ') ++width;
    else if (c == '\t') width += 4;
    else break;
  }
  return width;
}

// Only so much of a paragraph, and of each line, is read: the description
// is short, and the reading of brackets is not linear in a line's length.
constexpr std::size_t kParagraphBytes = 4096;

// The line cut to at most kParagraphBytes, at the start of a character.
std::string_view head_of(std::string_view line) {
  if (line.size() <= kParagraphBytes) return line;
  std::size_t end = kParagraphBytes;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  return line.substr(0, end);
}

}  // namespace

std::string markdown_inline_text(std::string_view paragraph) {
  return collapse_spaces(InlineReader().read(paragraph, 0));
}

std::string readme_description(std::string_view readme, std::size_t max_chars) {
  HtmlStripper html;
  std::optional<std::string> fence;
  bool in_admonition = false;
  std::string paragraph;
  for (const std::string_view whole : split_lines(readme)) {
    const std::string_view raw = head_of(whole);
    if (fence) {
      const std::string_view line = trim_ascii_space(raw);
      if (line.starts_with(*fence) && line.find_first_not_of(fence->front()) == std::string_view::npos) fence.reset();
      continue;
    }
    std::string_view line = trim_ascii_space(raw);
    bool ends_paragraph = false;
    if (html.at_rest()) {
      if (!line.empty() && line.front() == '>') {
        while (!line.empty() && line.front() == '>') line = trim_ascii_space(line.substr(1));
        if (line.starts_with("[!")) in_admonition = true;
        if (in_admonition) continue;
      } else {
        in_admonition = false;
      }
      if (line.empty()) {
        ends_paragraph = true;
      } else if (paragraph.empty() && indent_of(raw) >= 4) {
        continue;  // an indented code block
      } else if ((fence = fence_of(line))) {
        ends_paragraph = true;
      } else if (is_underline(line)) {
        paragraph.clear();  // the lines above were a title
        continue;
      } else if (line.front() == '#' || is_rule(line) || line.starts_with("[!") || is_link_definition(line) ||
                 is_list_item(line) || line.front() == '|') {
        ends_paragraph = true;
      }
    }
    if (!ends_paragraph) {
      const std::string text = html.strip(line);
      // A line of badges, logos or tags alone shows no prose.
      if (!markdown_inline_text(text).empty() && paragraph.size() < kParagraphBytes) {
        paragraph += text;
        paragraph += '\n';
        continue;
      }
    }
    if (std::string description = markdown_inline_text(paragraph); !description.empty())
      return std::string(first_chars(description, max_chars));
    paragraph.clear();
  }
  return std::string(first_chars(markdown_inline_text(paragraph), max_chars));
}

}  // namespace kavel::analyzer
