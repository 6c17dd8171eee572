/*
 * Turns text files into test cases and reports mistakes as data instead of throwing. Files are
 * read in sorted order, and each line is trimmed, attached to the current block and passed through
 * the escape reader. The first problem in a block is stored in it with file and line, and reading
 * goes on, so one bad case does not hide the others. The byte printer does the reverse of the
 * escape reader, so its output can be pasted back into a case.
 */
#include "platform/testing/case_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/utf8_append.h"

namespace halvane::testing {
namespace {

// A carriage return is dropped at the end only, which lets files with CRLF line ends read the
// same.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Returns 0 to 15, or -1 for any other character, so callers test the sign before using the value.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads from `at` up to the end, or up to an unescaped ')' when `in_repeat`.
bool read_from(std::string_view text, size_t& at, bool in_repeat, std::string& out, std::string& error) {
  while (at < text.size()) {
    const char c = text[at++];
    // An escaped \) is consumed by the switch below and never gets here, so only a bare one ends a
    // repeat. Outside a repeat it is ordinary text.
    if (c == ')' && in_repeat) return true;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (at == text.size()) {
      error = "a \\ ends the text";
      return false;
    }
    const char e = text[at++];
    switch (e) {
      case 'e': out += '\x1b'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case ')': out += ')'; break;
      case 'x': {
        const int hi = at + 1 < text.size() ? hex_digit(text[at]) : -1;
        // The second digit is read only after the first proved valid, which also proves that its
        // index is in range. For \x1b, 1 * 16 + 11 gives 27.
        const int lo = hi >= 0 ? hex_digit(text[at + 1]) : -1;
        if (lo < 0) {
          error = "\\x wants two hex digits";
          return false;
        }
        out += static_cast<char>(hi * 16 + lo);
        at += 2;
        break;
      }
      case 'u': {
        const size_t close = text.find('}', at);
        // The last test refuses empty braces, which would otherwise read as code point 0.
        if (at >= text.size() || text[at] != '{' || close == std::string_view::npos || close == at + 1) {
          error = "\\u wants {hex digits}";
          return false;
        }
        uint32_t cp = 0;
        for (size_t i = at + 1; i < close; ++i) {
          const int d = hex_digit(text[i]);
          // Checking the value before each multiplication keeps it from overflowing 32 bits,
          // however many digits are given.
          if (d < 0 || cp > 0x10FFFF) {
            error = "\\u wants {hex digits}";
            return false;
          }
          cp = cp * 16 + static_cast<uint32_t>(d);
        }
        if (cp > 0x10FFFF) {
          error = "\\u beyond U+10FFFF";
          return false;
        }
        append_utf8(out, cp);
        at = close + 1;
        break;
      }
      case '(': {
        size_t star = at;
        while (star < text.size() && text[star] >= '0' && text[star] <= '9') ++star;
        // At most six digits are allowed, so the count stays within what stoi can return.
        if (star == at || star == text.size() || text[star] != '*' || star - at > 6) {
          error = "\\( wants a count and a * first, as \\(24*;)";
          return false;
        }
        const int count = std::stoi(std::string(text.substr(at, star - at)));
        at = star + 1;
        std::string piece;
        // The nested call moves the shared position past its closing parenthesis, so repeats can
        // nest and reading resumes after them. \(3*ab) reads the piece "ab" once and appends
        // "ababab"; a count of 0 appends nothing.
        if (!read_from(text, at, true, piece, error)) return false;
        for (int i = 0; i < count; ++i) out += piece;
        break;
      }
      default:
        error = std::string("unknown escape \\") + e;
        return false;
    }
  }
  if (in_repeat) {
    error = "\\( is not closed by )";
    return false;
  }
  return true;
}

void read_file(const std::filesystem::path& path, std::vector<CaseBlock>& blocks) {
  std::ifstream in(path, std::ios::binary);
  const std::string stem = path.stem().string();
  std::string text;
  int number = 0;
  // Points at the last element of the vector. Growing the vector may move the elements, so the
  // pointer is renewed with every block added.
  CaseBlock* block = nullptr;
  const auto fail = [&](const std::string& why) {
    // Only the first error is kept, since later ones often follow from it.
    if (block->error.empty()) block->error = path.string() + ":" + std::to_string(number) + ": " + why;
  };
  while (std::getline(in, text)) {
    // Blank and comment lines count too, so the number matches what an editor shows.
    ++number;
    const std::string_view line = trimmed(text);
    if (line.empty()) {
      block = nullptr;
      continue;
    }
    // A comment does not end the block, unlike a blank line.
    if (line.front() == '#') continue;
    if (block == nullptr) {
      block = &blocks.emplace_back();
      block->file = path.string();
      block->line = number;
      // The third line of keys.txt gives "keys_3", unique within that file.
      block->id = stem + "_" + std::to_string(number);
    }
    std::string error;
    if (line.front() == '|') {
      if (line.size() < 2 || line.back() != '|') {
        fail("a picture row wants a | at each end");
      } else if (block->fields.empty() || !block->fields.back().value.empty()) {
        fail("a picture row follows a key with nothing after its colon");
      } else {
        std::string row;
        if (!read_escapes(line.substr(1, line.size() - 2), row, error)) fail(error);
        // The row is stored even when an escape failed, so rows keep their positions. Blanks
        // between the bars are kept.
        block->fields.back().rows.push_back(std::move(row));
      }
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      fail("a line wants \"key: value\"");
      continue;
    }
    // The first colon splits the line, so a value may contain more of them. Blanks are trimmed
    // before escapes are read, so a value that must start with a blank can write it as \x20.
    CaseField& field = block->fields.emplace_back();
    field.key = std::string(trimmed(line.substr(0, colon)));
    field.line = number;
    if (!read_escapes(trimmed(line.substr(colon + 1)), field.value, error)) fail(error);
  }
}

}  // namespace

const CaseField* CaseBlock::find(std::string_view key) const {
  for (const CaseField& f : fields) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

bool read_escapes(std::string_view text, std::string& out, std::string& error) {
  size_t at = 0;
  return read_from(text, at, false, out, error);
}

std::vector<CaseBlock> read_case_files(const std::string& dir) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With the error code given, a folder that cannot be opened yields no entries instead of
  // throwing, and the placeholder block below reports it.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".txt") files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps the order of cases stable between runs.
  std::sort(files.begin(), files.end());
  std::vector<CaseBlock> blocks;
  for (const auto& path : files) read_file(path, blocks);
  if (blocks.empty()) {
    CaseBlock& none = blocks.emplace_back();
    none.file = dir;
    none.id = "no_cases";
    none.error = "no cases in " + dir + "/*.txt";
  }
  return blocks;
}

std::string show_bytes(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // A plain char may be signed, and a byte such as 0xC3 would then be negative and print
    // wrongly.
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x1b) {
      out += "\\e";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b == '\\') {
      out += "\\\\";
    } else if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    }
  }
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CaseBlock.
void PrintTo(const CaseBlock& block, std::ostream* out) { *out << block.file << ":" << block.line; }

}  // namespace halvane::testing
