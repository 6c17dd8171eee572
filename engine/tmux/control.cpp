/*
 * Cuts the byte stream of tmux's control mode into notifications. Between lines the parser expects
 * a '%'; it then collects up to the line feed, and complete_line reads the line by hand or through
 * a table of patterns. A %begin line opens a block instead, which gathers whole lines until
 * check_block_end finds the closing one. The state and one size-limited buffer carry over between
 * calls, so input may be split anywhere. After an overflow, or a line that does not start with
 * '%', the parser is broken and ignores further bytes.
 */
#include "tmux/control.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

#include "platform/log.h"
#include "tmux/number.h"
#include "platform/regex.h"

namespace halvane::vt::tmux::control {
namespace {

constexpr const char* kScope = "terminal_tmux";
using Tag = Notification::Tag;

// Takes off one carriage return at most, the one left of a CR LF ending once the line feed is
// gone.
std::string_view strip_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::optional<uint64_t> parse_u64(std::string_view s) {
  uint64_t v = 0;
  if (!parse_decimal(s, v)) return std::nullopt;
  return v;
}

// Tabs part words only in block_end_tag; complete_line ends its first word at a space.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// "%end" or "%error" followed by three numbers (time, command number, flags).
std::optional<Tag> block_end_tag(std::string_view line) {
  // Five slots for four words, so that one word too many shows in the count; a sixth returns at
  // once. "%end 17 4 1" closes a block, while "%end of file" has three words and "%end a b c" has
  // no numbers, so both stay block text.
  std::array<std::string_view, 5> words{};
  size_t count = 0;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) break;
    const size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (count == words.size()) return std::nullopt;
    words[count++] = line.substr(start, i - start);
  }
  if (count != 4) return std::nullopt;
  for (size_t w = 1; w < 4; ++w)
    if (!parse_u64(words[w])) return std::nullopt;
  if (words[0] == "%end") return Tag::block_end;
  if (words[0] == "%error") return Tag::block_err;
  return std::nullopt;
}

// What a line with a pattern yields: the kind, and for each group the field
// it fills (i: id, j: id2, 1..3: text, text2, text3).
struct Rule {
  std::string_view word;
  Tag tag;
  const char* pattern;
  // One letter per group, in order: "1j2" puts group 1 in text, group 2 in id2 and group 3 in
  // text2. complete_line walks letters and groups together, so a changed pattern needs its letters
  // changed too.
  const char* fields;
};

constexpr Rule kRules[] = {
    {"%output", Tag::output, "^%output %([0-9]+) (.+)$", "i1"},
    {"%session-changed", Tag::session_changed, "^%session-changed \\$([0-9]+) (.+)$", "i1"},
    {"%layout-change", Tag::layout_change, "^%layout-change @([0-9]+) (.+) (.+) (.*)$", "i123"},
    {"%window-add", Tag::window_add, "^%window-add @([0-9]+)$", "i"},
    {"%window-renamed", Tag::window_renamed, "^%window-renamed @([0-9]+) (.+)$", "i1"},
    {"%window-pane-changed", Tag::window_pane_changed, "^%window-pane-changed @([0-9]+) %([0-9]+)$", "ij"},
    {"%client-detached", Tag::client_detached, "^%client-detached (.+)$", "1"},
    {"%client-session-changed", Tag::client_session_changed, "^%client-session-changed (.+) \\$([0-9]+) (.+)$", "1j2"},
};

// A rule's pattern, compiled once per thread: %output lines come by the
// thousand. A failed compile is tried again on the next line.
Result<const regex::Regex*> rule_regex(const Rule& rule) {
  thread_local std::array<std::optional<regex::Regex>, std::size(kRules)> compiled;
  // The index comes from the rule's address, so `rule` must be the element of kRules itself and
  // not a copy. The returned pointer leads into the calling thread's own table.
  std::optional<regex::Regex>& slot = compiled[static_cast<size_t>(&rule - kRules)];
  if (!slot) {
    auto re = regex::Regex::compile(rule.pattern, regex::kOptionCaptureGroup);
    if (!re) return re.error();
    slot.emplace(std::move(*re));
  }
  return &*slot;
}

// A null `err` means that no error name is known, and the message leaves that part out.
void warn_mismatch(std::string_view word, std::string_view line, const char* err) {
  if (err) {
    log::warn(kScope, "failed to match notification cmd=%.*s line=\"%.*s\" err=error.%s", static_cast<int>(word.size()),
              word.data(), static_cast<int>(line.size()), line.data(), err);
  } else {
    log::warn(kScope, "failed to match notification cmd=%.*s line=\"%.*s\"", static_cast<int>(word.size()),
              word.data(), static_cast<int>(line.size()), line.data());
  }
}

}  // namespace

const char* tag_name(Tag tag) {
  // Indexed by the tag's value without a range check: the names must stand in the order of the
  // enumerators, and a new tag needs its name at the same place.
  static constexpr const char* kNames[] = {"enter",          "exit",           "block_end",           "block_err",
                                           "output",         "session_changed", "sessions_changed",   "layout_change",
                                           "window_add",     "window_renamed", "window_pane_changed", "client_detached",
                                           "client_session_changed"};
  return kNames[static_cast<size_t>(tag)];
}

// Swapping with an empty string gives the memory back; clear() would usually keep the capacity.
void Parser::release_buffer() { std::string().swap(buffer); }

Result<std::optional<Notification>> Parser::put(uint8_t byte) {
  if (state == State::broken) return std::optional<Notification>();
  // Checked before the byte is looked at: with a limit of 4, "%abc" fits and the next byte fails,
  // even a line feed. The error is returned once, as the broken state answers later bytes with
  // nothing.
  if (buffer.size() >= limit) {
    state = State::broken;
    release_buffer();
    return Error::OutOfMemory;
  }
  switch (state) {
    case State::broken: break;
    case State::idle:
      if (byte != '%') {
        state = State::broken;
        release_buffer();
        // Outside a line or block only '%' can start something, so any other byte is taken as the
        // end of control mode and reported as one exit.
        return std::optional<Notification>(Notification::of(Tag::exit));
      }
      // The last line is dropped only now, not when its notification was returned: the bytes its
      // text was cut from stay in place until the next byte comes.
      buffer.clear();
      state = State::notification;
      buffer.push_back('%');
      break;
    case State::notification:
      if (byte == '\n') return complete_line();
      buffer.push_back(static_cast<char>(byte));
      break;
    case State::block:
      if (byte == '\n') {
        // The line feed is not in the buffer yet, so the last line ends where the buffer ends. If
        // that line does not close the block, the line feed is stored as content.
        if (auto n = check_block_end()) return n;
      }
      buffer.push_back(static_cast<char>(byte));
      break;
  }
  return std::optional<Notification>();
}

// Same outcome as put for each byte, but copies in bulk. The bytes must hold no line feed: inside
// a line or block it would be stored as text and end nothing. `used` tells the caller where to go
// on.
Parser::Run Parser::put_line_bytes(std::span<const uint8_t> bytes) {
  Run run;
  while (run.used < bytes.size()) {
    if (state == State::broken) {
      run.used = bytes.size();
      break;
    }
    if (state == State::notification || state == State::block) {
      // Within a line the bytes only collect, up to the limit.
      const size_t room = buffer.size() < limit ? static_cast<size_t>(limit - buffer.size()) : 0;
      const size_t take = std::min(room, bytes.size() - run.used);
      buffer.append(reinterpret_cast<const char*>(bytes.data() + run.used), take);
      run.used += take;
      if (run.used == bytes.size()) break;
    }
    // Reached when idle, where put judges the first byte, or when the buffer is full, where put
    // reports the overflow.
    run.result = put(bytes[run.used++]);
    if (!run.result || *run.result) break;
  }
  return run;
}

std::optional<Notification> Parser::complete_line() {
  const std::string_view line = strip_cr(buffer);
  const size_t blank = line.find(' ');
  const std::string_view word = line.substr(0, blank);
  const auto forget = [this] {
    buffer.clear();
    state = State::idle;
  };
  if (word == "%begin") {
    // Block content starts from an empty buffer, so the %begin line itself is not part of it.
    buffer.clear();
    state = State::block;
    return std::nullopt;
  }
  if (word == "%sessions-changed") {
    if (line != word) {
      warn_mismatch(word, line, nullptr);
      forget();
      return std::nullopt;
    }
    state = State::idle;
    return Notification::of(Tag::sessions_changed);
  }
  if (word == "%output") {
    // The line of every pane's output, read by hand: what its pattern
    // matches, "%<digits> " and at least one byte, without the matcher.
    const std::string_view rest = line.substr(word.size());
    // In " %12 hello" the digits start at 2 and `digits` stops at 4, so the id is 12 and the text
    // starts at 5. With no digits it stays 2, and substr(2) is not called on a shorter rest. A
    // line refused here goes on to the %output rule below.
    size_t digits = 2;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    const auto id = digits > 2 ? parse_u64(rest.substr(2, digits - 2)) : std::nullopt;
    if (rest.size() > digits + 1 && rest.starts_with(" %") && rest[digits] == ' ' && id) {
      Notification n = Notification::of(Tag::output);
      n.id = *id;
      n.text = rest.substr(digits + 1);
      state = State::idle;
      return n;
    }
  }
  for (const Rule& rule : kRules) {
    if (word != rule.word) continue;
    auto re = rule_regex(rule);
    if (!re) {
      // The line and its state stay: later bytes extend it.
      log::warn(kScope, "regex init failed error=error.%s", error_name(re.error()));
      return std::nullopt;
    }
    // Matched on a copy with every byte above ASCII as 'x': pane output may be
    // cut inside a UTF-8 sequence or not be UTF-8 at all, and the UTF-8 matcher
    // must not drop it. Offsets are the same in both.
    std::string ascii(line);
    for (char& c : ascii)
      if (static_cast<uint8_t>(c) >= 0x80) c = 'x';
    auto region = (*re)->search(ascii);
    if (!region) {
      warn_mismatch(word, line, error_name(region.error()));
      forget();
      return std::nullopt;
    }
    Notification n = Notification::of(rule.tag);
    int group = 1;
    // Group 0 is the whole match, so fields start at group 1. Texts are cut from `line`, not from
    // the ASCII copy, and keep their original bytes.
    for (const char* f = rule.fields; *f; ++f, ++group) {
      const int b = region->begin(group), e = region->end(group);
      const std::string_view text = b < 0 ? std::string_view() : line.substr(b, e - b);
      if (*f == 'i' || *f == 'j') {
        const auto v = parse_u64(text);
        // The patterns admit digit runs of any length, so a number can match and still not fit in
        // 64 bits.
        if (!v) {
          warn_mismatch(word, line, "Mismatch");
          forget();
          return std::nullopt;
        }
        (*f == 'i' ? n.id : n.id2) = *v;
      } else {
        (*f == '1' ? n.text : *f == '2' ? n.text2 : n.text3) = text;
      }
    }
    state = State::idle;
    return n;
  }
  log::warn(kScope, "unknown tmux control mode notification=%.*s", static_cast<int>(word.size()), word.data());
  // An unknown line is dropped and the parser is idle again, so the lines after it are still read.
  forget();
  return std::nullopt;
}

std::optional<Notification> Parser::check_block_end() {
  const std::string_view all = buffer;
  const size_t lf = all.rfind('\n');
  // For "a\nb\r\n%end 1 2 0" the last line starts at 5 and the content, without its trailing line
  // ends, is "a\nb". With no line feed in the buffer the closing line is all there is, and the
  // content is empty.
  const size_t start = lf == std::string_view::npos ? 0 : lf + 1;
  const auto tag = block_end_tag(strip_cr(all.substr(start)));
  if (!tag) return std::nullopt;
  std::string_view content = all.substr(0, start);
  while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.remove_suffix(1);
  state = State::idle;
  if (*tag == Tag::block_err) {
    log::warn(kScope, "tmux control mode error=%.*s", static_cast<int>(content.size()), content.data());
  }
  return Notification::of(*tag, content);
}

}  // namespace halvane::vt::tmux::control
