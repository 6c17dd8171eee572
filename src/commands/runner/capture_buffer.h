#pragma once
// The stored output of a run: each stream's lines, each followed by "\n",
// bounded so that a long run costs about 1 MB per stream, and the order in
// which the lines of the two streams were read.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace kavel {

inline constexpr std::size_t kCaptureTrimAbove = 1'000'000;
inline constexpr std::size_t kCaptureKeep = 500'000;

// Before a line is added to a text of more than 1,000,000 bytes, only its
// last 500,000 bytes are kept, starting at a whole UTF-8 character. Both
// return how many lines (line feeds) the trims took away.
std::size_t append_bounded_line(std::string& text, std::string_view line);
// The same for each of `lines` (whole lines, each followed by "\n").
std::size_t append_bounded_lines(std::string& text, std::string_view lines);

enum class OutputStream { out, err };

// The letters of CapturedText::order.
inline constexpr char kOrderOut = 'o';
inline constexpr char kOrderErr = 'e';

// A run's output read at one moment: the text kept of each stream, how many
// lines each has had (those trimmed away included), and the order of the
// kept lines: one letter per line, oldest first (kOrderOut, kOrderErr). A
// stream's letters are its newest lines; a letter whose line was trimmed
// away stands for nothing.
struct CapturedText {
  std::string out, err;
  std::size_t out_lines = 0, err_lines = 0;
  std::string order;
};

// Both streams of one run, shared by its reader, its waiter and whoever asks
// for the output of a run still going on.
class RunCapture {
 public:
  // `lines` is whole lines, each followed by "\n"; the same as adding them
  // one by one.
  void append_lines(OutputStream stream, std::string_view lines);
  void append_line(OutputStream stream, std::string_view line);
  CapturedText read() const;

 private:
  struct Stream {
    std::string text;
    std::size_t lines = 0;  // every line the stream has had
    std::size_t kept = 0;   // the lines of `text`
  };
  void note(OutputStream stream, std::size_t added, std::size_t dropped);
  void trim_order();

  mutable std::mutex mutex_;
  Stream out_, err_;
  std::string order_;
};

}  // namespace kavel
