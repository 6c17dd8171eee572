#include "commands/runner/capture_buffer.h"

#include <algorithm>

namespace kavel {

namespace {

// Keeps the last kCaptureKeep bytes of a text over the bound; the lines it
// took away.
std::size_t trim_if_over(std::string& text) {
  if (text.size() <= kCaptureTrimAbove) return 0;
  std::size_t cut = text.size() - kCaptureKeep;
  // Continuation bytes are 10xxxxxx; move forward to the next lead byte.
  while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
  const auto dropped = static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<long>(cut), '\n'));
  text.erase(0, cut);
  return dropped;
}

std::size_t line_count(std::string_view lines) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
}

}  // namespace

std::size_t append_bounded_line(std::string& text, std::string_view line) {
  const std::size_t dropped = trim_if_over(text);
  text.append(line);
  text.push_back('\n');
  return dropped;
}

// Each line is checked against the bound before it is added, and only the
// line that takes the text over it can be followed by a trim: the lines up to
// and including that one are appended at once.
std::size_t append_bounded_lines(std::string& text, std::string_view lines) {
  std::size_t dropped = 0;
  while (!lines.empty()) {
    dropped += trim_if_over(text);
    const std::size_t room = kCaptureTrimAbove - text.size();
    const std::size_t nl = room < lines.size() ? lines.find('\n', room) : std::string_view::npos;
    const std::size_t take = nl == std::string_view::npos ? lines.size() : nl + 1;
    text.append(lines.substr(0, take));
    lines.remove_prefix(take);
  }
  return dropped;
}

void RunCapture::append_lines(OutputStream stream, std::string_view lines) {
  std::lock_guard lock(mutex_);
  Stream& s = stream == OutputStream::out ? out_ : err_;
  note(stream, line_count(lines), append_bounded_lines(s.text, lines));
}

void RunCapture::append_line(OutputStream stream, std::string_view line) {
  std::lock_guard lock(mutex_);
  Stream& s = stream == OutputStream::out ? out_ : err_;
  note(stream, 1, append_bounded_line(s.text, line));
}

void RunCapture::note(OutputStream stream, std::size_t added, std::size_t dropped) {
  Stream& s = stream == OutputStream::out ? out_ : err_;
  s.lines += added;
  s.kept = s.kept + added - dropped;
  order_.append(added, stream == OutputStream::out ? kOrderOut : kOrderErr);
  // Rarely and in one go, so that each line costs about one letter.
  const std::size_t kept = out_.kept + err_.kept;
  if (order_.size() > kept + kept / 2 + 4096) trim_order();
}

// Only each stream's newest letters stand for kept lines. Mostly the oldest
// letters are the ones to go: the shortest end that holds each stream's
// kept lines stays, found a block at a time. Where one stream's kept lines
// are far older than the other's, the other's old letters between them go
// too, one by one.
void RunCapture::trim_order() {
  constexpr std::size_t kBlock = 4096;
  std::size_t start = order_.size(), outs = 0, errs = 0;
  while (start > 0 && (outs < out_.kept || errs < err_.kept)) {
    const std::size_t from = start > kBlock ? start - kBlock : 0;
    const auto block_outs = static_cast<std::size_t>(
        std::count(order_.begin() + static_cast<long>(from), order_.begin() + static_cast<long>(start), kOrderOut));
    if (outs + block_outs < out_.kept || errs + (start - from - block_outs) < err_.kept) {
      outs += block_outs;
      errs += start - from - block_outs;
      start = from;
      continue;
    }
    while (start > from && (outs < out_.kept || errs < err_.kept)) (order_[--start] == kOrderOut ? outs : errs) += 1;
  }
  order_.erase(0, start);
  const std::size_t kept = out_.kept + err_.kept;
  if (order_.size() <= kept + kept / 2) return;
  outs = errs = 0;
  std::string newest;
  newest.reserve(kept);
  for (auto letter = order_.rbegin(); letter != order_.rend(); ++letter) {
    std::size_t& seen = *letter == kOrderOut ? outs : errs;
    if (seen++ < (*letter == kOrderOut ? out_.kept : err_.kept)) newest.push_back(*letter);
  }
  order_.assign(newest.rbegin(), newest.rend());
}

CapturedText RunCapture::read() const {
  std::lock_guard lock(mutex_);
  return {out_.text, err_.text, out_.lines, err_.lines, order_};
}

}  // namespace kavel
