#pragma once
// The stored output of one stream of a run: every line followed by "\n",
// bounded so that a long run costs about 1 MB per stream.

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace kavel {

inline constexpr std::size_t kCaptureTrimAbove = 1'000'000;
inline constexpr std::size_t kCaptureKeep = 500'000;

// Before a line is added to a text of more than 1,000,000 bytes, only its
// last 500,000 bytes are kept, starting at a whole UTF-8 character.
void append_bounded_line(std::string& text, std::string_view line);
// The same for each of `lines` (whole lines, each followed by "\n").
void append_bounded_lines(std::string& text, std::string_view lines);

// The text kept and how many lines the stream has had, those trimmed away
// included, read at one moment.
struct CapturedText {
  std::string text;
  std::size_t lines = 0;
};

class CaptureBuffer {
 public:
  void append_line(std::string_view line) {
    std::lock_guard lock(mutex_);
    append_bounded_line(text_, line);
    ++lines_;
  }
  // `lines` is whole lines, each followed by "\n"; the same as adding them
  // one by one, under one lock.
  void append_lines(std::string_view lines) {
    const auto count = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
    std::lock_guard lock(mutex_);
    append_bounded_lines(text_, lines);
    lines_ += count;
  }
  std::string copy() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  CapturedText read() {
    std::lock_guard lock(mutex_);
    return {text_, lines_};
  }

 private:
  std::mutex mutex_;
  std::string text_;
  std::size_t lines_ = 0;
};

// Both streams of one run, shared by its readers, its waiter and whoever
// asks for the output of a run still going on.
struct RunCapture {
  CaptureBuffer out;
  CaptureBuffer err;
};

}  // namespace kavel
