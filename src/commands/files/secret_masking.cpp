#include "commands/files/secret_masking.h"

#include <algorithm>
#include <array>

#include "common/utf8.h"

namespace kavel::files {

namespace {

// The rules, as regular expressions (case-insensitive, Unicode classes;
// KEY is [a-z0-9_.-]*(?:api[_-]?key|token|secret|password|passwd|authorization
// |private[_-]?key|access[_-]?key|client[_-]?secret)[a-z0-9_.-]*):
//   assignment  ^(\s*(?:-\s+)*(?-i:export\s+)?["']?KEY["']?\s*[:=]\s*)(.+?)(\s*,?\s*)$
//               first match, replaced by ${1}"[MASKED]"${3}
//   member      ([{,]\s*["']?KEY["']?\s*[:=]\s*)(?:"(?:[^"\\]|\\.)*"|'[^']*'|BRACKETED
//               |["'{\[].*|[^,}\]\s](?:[^,}\]]*[^,}\]\s])?)
//               every match, replaced by ${1}"[MASKED]"
//   flag        (--(?:api[-_]?key|token|secret|password)\s+)(?:"[^"]*"|'[^']*'|\S+)
//               every match, replaced by ${1}"[MASKED]"
//   bearer      (bearer\s+)[a-z0-9._~+/=-]+
//               every match, replaced by ${1}[MASKED]
//   address     ((?-i:[a-zA-Z0-9+.-])://[^\s/?#@:"']*:)[^\s/?#"']+(?=@[^\s/?#@"']*(?![^\s/?#"']))
//               every match, replaced by ${1}[MASKED]
// The assignment rule is the one of key/value lines; the member rule finds
// the same keys inside one-line JSON, YAML flow and TOML inline tables, where
// a BRACKETED object or list (strings in double quotes skipped, brackets
// paired) is hidden whole and anything left open runs to the end of the line.
// A backtracking matcher needs time cubic in the blanks of a line for the
// first one, so each rule is matched here by hand in one pass, with the same
// result: no class of a rule overlaps the class that follows it, so every
// choice the expressions leave open is decided by the next character.

constexpr std::string_view kAssignmentWords[] = {
    "apikey",     "api_key",     "api-key",      "token",         "secret",        "password",
    "passwd",     "authorization", "privatekey", "private_key",   "private-key",   "accesskey",
    "access_key", "access-key",  "clientsecret", "client_secret", "client-secret",
};
constexpr std::string_view kFlagNames[] = {"api-key", "api_key", "apikey", "token", "secret", "password"};

// Valid UTF-8 is assumed (checked per line before matching).
char32_t code_point_at(std::string_view s, size_t i, size_t* length) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    *length = 1;
    return b;
  }
  const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  char32_t c = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  *length = n;
  return c;
}

// `\s` of the expression engine with Unicode properties.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         c == 0x180E || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

size_t skip_spaces(std::string_view s, size_t i) {
  size_t length = 0;
  while (i < s.size() && is_space(code_point_at(s, i, &length))) i += length;
  return i;
}

size_t skip_non_spaces(std::string_view s, size_t i) {
  size_t length = 0;
  while (i < s.size() && !is_space(code_point_at(s, i, &length))) i += length;
  return i;
}

// The start of the character that ends just before `i`.
size_t previous_char(std::string_view s, size_t i) {
  do --i;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80);
  return i;
}

// Without case, the engine also matches "k" to the Kelvin sign and "s" to the
// long s. The ASCII letter a character stands for (0 for none), and its length.
char folded_letter_at(std::string_view s, size_t i, size_t* length) {
  const auto b = static_cast<unsigned char>(s[i]);
  *length = 1;
  if (b >= 'a' && b <= 'z') return static_cast<char>(b);
  if (b >= 'A' && b <= 'Z') return static_cast<char>(b - 'A' + 'a');
  if (s.substr(i, 3) == "\u212A") {
    *length = 3;
    return 'k';
  }
  if (s.substr(i, 2) == "\u017F") {
    *length = 2;
    return 's';
  }
  return 0;
}

// One character of the class `extra` plus letters and digits, without case,
// folded to ASCII; 0 when the character is not in the class.
char class_char_at(std::string_view s, size_t i, std::string_view extra, size_t* length) {
  if (const char letter = folded_letter_at(s, i, length)) return letter;
  const char c = s[i];
  return (c >= '0' && c <= '9') || extra.find(c) != std::string_view::npos ? c : 0;
}

// The end of `word` (lower-case ASCII) read without case at `i`, or npos.
size_t word_end(std::string_view s, size_t i, std::string_view word) {
  for (const char expected : word) {
    size_t length = 0;
    if (i >= s.size() || class_char_at(s, i, "_-", &length) != expected) return std::string_view::npos;
    i += length;
  }
  return i;
}

bool is_quote(std::string_view s, size_t i) { return i < s.size() && (s[i] == '"' || s[i] == '\''); }

// The key part at `i`: an optional quote, a key naming a secret, an optional
// quote, blanks and ":" or "=". Returns the position after the sign, or npos.
size_t secret_key_end(std::string_view line, size_t i) {
  const size_t n = line.size();
  if (is_quote(line, i)) ++i;
  std::string key;  // folded, so the words are found by plain search
  size_t length = 0;
  while (i < n) {
    const char c = class_char_at(line, i, "_.-", &length);
    if (c == 0) break;
    key += c;
    i += length;
  }
  const bool named = std::any_of(std::begin(kAssignmentWords), std::end(kAssignmentWords),
                                 [&](std::string_view w) { return key.find(w) != std::string::npos; });
  if (!named) return std::string_view::npos;
  if (is_quote(line, i)) ++i;
  i = skip_spaces(line, i);
  if (i >= n || (line[i] != ':' && line[i] != '=')) return std::string_view::npos;
  return i + 1;
}

// Where the key of a key/value line may start: after blanks, the "- " of
// YAML list items and the "export " of shell environment files.
size_t line_key_start(std::string_view line) {
  size_t i = skip_spaces(line, 0);
  while (i < line.size() && line[i] == '-') {
    const size_t after = skip_spaces(line, i + 1);
    if (after == i + 1) break;
    i = after;
  }
  if (line.substr(i).starts_with("export")) {
    const size_t after = skip_spaces(line, i + 6);
    if (after > i + 6) i = after;
  }
  return i;
}

// The assignment rule: the key part, ":" or "=", then the value up to the
// blanks and at most one comma that end the line.
std::string mask_assignment(std::string_view line) {
  const size_t n = line.size();
  const size_t after_sign = secret_key_end(line, line_key_start(line));
  if (after_sign == std::string_view::npos) return std::string(line);
  size_t length = 0;
  const size_t blanks_end = skip_spaces(line, after_sign);
  // The value starts after the blanks; when only blanks follow, it is the last of them.
  size_t value_start = blanks_end;
  if (blanks_end == n) {
    if (blanks_end == after_sign) return std::string(line);
    value_start = previous_char(line, n);
  }
  // What may end the line: blanks, at most one comma, blanks.
  size_t tail = n;
  while (tail > value_start && is_space(code_point_at(line, previous_char(line, tail), &length))) {
    tail = previous_char(line, tail);
  }
  if (tail > value_start && line[tail - 1] == ',') {
    --tail;
    while (tail > value_start && is_space(code_point_at(line, previous_char(line, tail), &length))) {
      tail = previous_char(line, tail);
    }
  }
  code_point_at(line, value_start, &length);
  const size_t value_end = std::max(tail, value_start + length);
  std::string out(line.substr(0, value_start));
  out += "\"[MASKED]\"";
  out += line.substr(value_end);
  return out;
}

// The end of the double-quoted text that starts at `i`, escapes skipped;
// npos when it is not closed on the line.
size_t quoted_end(std::string_view line, size_t i) {
  for (size_t k = i + 1; k < line.size(); ++k) {
    if (line[k] == '\\') {
      ++k;
    } else if (line[k] == '"') {
      return k + 1;
    }
  }
  return std::string_view::npos;
}

// The end of the object or list that opens at `i`, brackets paired and
// double-quoted texts skipped; npos when it is not closed on the line or a
// bracket closes the wrong kind.
size_t bracketed_end(std::string_view line, size_t i) {
  std::string open;  // the closers still due, innermost last
  for (size_t k = i; k < line.size(); ++k) {
    const char c = line[k];
    if (c == '{' || c == '[') {
      open += c == '{' ? '}' : ']';
    } else if (c == '}' || c == ']') {
      if (open.back() != c) return std::string_view::npos;
      open.pop_back();
      if (open.empty()) return k + 1;
    } else if (c == '"') {
      const size_t end = quoted_end(line, k);
      if (end == std::string_view::npos) return end;
      k = end - 1;
    }
  }
  return std::string_view::npos;
}

bool ends_inline_value(char c) { return c == ',' || c == '}' || c == ']'; }

// The end of an inline member's value at `i` (not a blank, not the end): a
// quoted text, an object or list, or bare text up to "," "}" or "]" less the
// blanks before it. Anything left open runs to the end of the line. npos
// when there is no value.
size_t inline_value_end(std::string_view line, size_t i) {
  const size_t n = line.size();
  size_t end = std::string_view::npos;
  switch (line[i]) {
    case '"': end = quoted_end(line, i); break;
    case '\'': {
      const size_t close = line.find('\'', i + 1);
      end = close == std::string_view::npos ? close : close + 1;
      break;
    }
    case '{':
    case '[': end = bracketed_end(line, i); break;
    default: {
      if (ends_inline_value(line[i])) return std::string_view::npos;
      size_t stop = i;
      while (stop < n && !ends_inline_value(line[stop])) ++stop;
      size_t length = 0;
      while (stop > i && is_space(code_point_at(line, previous_char(line, stop), &length))) stop = previous_char(line, stop);
      return stop;
    }
  }
  return end == std::string_view::npos ? n : end;
}

// The member rule: every key naming a secret right after "{" or "," (one-line
// JSON, YAML flow mappings, TOML inline tables), with its value.
std::string mask_members(std::string_view line) {
  const size_t n = line.size();
  std::string out;
  size_t copied = 0;
  for (size_t i = 0; i < n; ++i) {
    if (line[i] != '{' && line[i] != ',') continue;
    const size_t after_sign = secret_key_end(line, skip_spaces(line, i + 1));
    if (after_sign == std::string_view::npos) continue;
    const size_t value = skip_spaces(line, after_sign);
    const size_t value_end = value < n ? inline_value_end(line, value) : std::string_view::npos;
    if (value_end == std::string_view::npos) continue;
    out += line.substr(copied, value - copied);
    out += "\"[MASKED]\"";
    copied = value_end;
    i = value_end - 1;
  }
  out += line.substr(copied);
  return out;
}

// The flag rule: every long option naming a secret, blanks, then its value.
std::string mask_flags(std::string_view line) {
  const size_t n = line.size();
  std::string out;
  size_t copied = 0;
  for (size_t i = 0; i + 1 < n;) {
    size_t name_end = std::string_view::npos;
    if (line[i] == '-' && line[i + 1] == '-') {
      for (std::string_view name : kFlagNames) {
        name_end = word_end(line, i + 2, name);
        if (name_end != std::string_view::npos) break;
      }
    }
    const size_t value = name_end == std::string_view::npos ? name_end : skip_spaces(line, name_end);
    if (value == std::string_view::npos || value == name_end || value == n) {
      ++i;  // the rules start only at ASCII characters, never inside a sequence
      continue;
    }
    size_t value_end = std::string_view::npos;
    if (line[value] == '"' || line[value] == '\'') {
      value_end = line.find(line[value], value + 1);
      if (value_end != std::string_view::npos) ++value_end;
    }
    if (value_end == std::string_view::npos) value_end = skip_non_spaces(line, value);
    out += line.substr(copied, value - copied);
    out += "\"[MASKED]\"";
    copied = i = value_end;
  }
  out += line.substr(copied);
  return out;
}

// The bearer rule: every "bearer", blanks, then a token.
std::string mask_bearer_tokens(std::string_view line) {
  const size_t n = line.size();
  std::string out;
  size_t copied = 0;
  size_t length = 0;
  for (size_t i = 0; i < n;) {
    const size_t word = word_end(line, i, "bearer");
    const size_t token = word == std::string_view::npos ? word : skip_spaces(line, word);
    if (token == std::string_view::npos || token == word || token == n ||
        class_char_at(line, token, "._~+/=-", &length) == 0) {
      ++i;
      continue;
    }
    size_t token_end = token;
    while (token_end < n && class_char_at(line, token_end, "._~+/=-", &length) != 0) token_end += length;
    out += line.substr(copied, token - copied);
    out += "[MASKED]";
    copied = i = token_end;
  }
  out += line.substr(copied);
  return out;
}

// The password of every address that carries one: "scheme://user:password@host"
// keeps all but the password. The host part runs to the first blank, "/",
// "?", "#" or quote; its last "@" ends the password, so an "@" typed inside
// one is hidden with it.
std::string mask_address_passwords(std::string_view line) {
  const size_t n = line.size();
  auto ends_host_part = [&](size_t k) {
    const char c = line[k];
    if (c == '/' || c == '?' || c == '#' || c == '"' || c == '\'') return true;
    size_t length = 0;
    return is_space(code_point_at(line, k, &length));
  };
  auto is_scheme_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '.' ||
           c == '-';
  };
  std::string out;
  size_t copied = 0;
  for (size_t from = 0;;) {
    const size_t mark = line.find("://", from);
    if (mark == std::string_view::npos) break;
    from = mark + 1;
    if (mark == 0 || !is_scheme_char(line[mark - 1])) continue;
    const size_t start = mark + 3;
    size_t end = start, at = std::string_view::npos, colon = std::string_view::npos;
    size_t length = 0;
    for (; end < n && !ends_host_part(end); end += length) {
      code_point_at(line, end, &length);
      if (line[end] == '@') at = end;
      if (line[end] == ':' && colon == std::string_view::npos && at == std::string_view::npos) colon = end;
    }
    // The user part has no "@" and the password is not empty.
    if (at == std::string_view::npos || colon == std::string_view::npos || colon + 1 == at) continue;
    out += line.substr(copied, colon + 1 - copied);
    out += "[MASKED]";
    copied = at;
    from = at;
  }
  out += line.substr(copied);
  return out;
}

// A line that is not UTF-8 cannot be matched by character; it may hold a
// secret, so it is hidden whole rather than shown unmasked.
constexpr std::string_view kUndecidedLine = "\"[MASKED]\"";

std::string mask_line(std::string_view line) {
  if (!is_valid_utf8(line)) return std::string(kUndecidedLine);
  return mask_address_passwords(mask_bearer_tokens(mask_flags(mask_members(mask_assignment(line)))));
}

}  // namespace

MaskedText mask_sensitive_values(std::string_view text) {
  MaskedText result;
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool has_feed = end != std::string_view::npos;
    if (!has_feed) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (has_feed && line.ends_with('\r')) line.remove_suffix(1);
    std::string masked = mask_line(line);
    if (masked != line) result.changed = true;
    if (!first) result.text += '\n';
    result.text += masked;
    first = false;
    start = end + 1;
  }
  return result;
}

}  // namespace kavel::files
