// The inspector's recorder of parsed VT actions. It parses the same bytes as
// a surface's stream, one byte ahead of it, and keeps one event per action
// (with the cursor and scrolling region as they were before the action) in a
// ring of at most 100. It can also write every byte it is fed to a file, so
// that the session can be replayed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/datastruct/circ_buf.h"
#include "terminal/screen.h"
#include "terminal/terminal_types.h"
#include "vt/parser.h"
#include "vt/stream.h"

namespace halvane::vt::inspector {

struct VTEvent {
  enum class Kind : uint8_t { print = 0, execute = 1, csi = 2, esc = 3, osc = 4, dcs = 5, apc = 6 };

  // The value fields of the cursor: the record's pointers would outlive
  // what they point at.
  struct Cursor {
    uint16_t x = 0;
    uint16_t y = 0;
    bool pending_wrap = false;
    bool protected_ = false;
    terminal::Screen::VisualStyle visual_style = terminal::Screen::VisualStyle::block;
    uint16_t style_id = 0;
  };

  uint64_t seq = 0;
  std::string event_text;
  Cursor cursor_before;
  std::vector<std::pair<std::string, std::string>> event_metadata;  // in insertion order
  terminal::ScrollingRegion scroll_region_before;
  Kind event_kind = Kind::print;
  bool ui_selected = false;
};

using EventRing = datastruct::CircBuf<VTEvent>;

// Comma-separated terms, matched case-insensitively as substrings; a term
// starting with '-' excludes. With no including term anything not excluded
// passes; an empty filter passes everything.
class TextFilter {
 public:
  void set(std::string_view text);
  bool pass(std::string_view text) const;
  bool empty() const { return terms_.empty(); }

 private:
  std::vector<std::string> terms_;
  size_t includes_ = 0;
};

class VTHandler {
 public:
  static constexpr size_t kMaxEvents = 100;

  // The pre-dispatch answer for one action.
  enum class Answer : uint8_t { handled, not_handled, failed };

  VTHandler() = default;
  VTHandler(const VTHandler&) = delete;
  VTHandler& operator=(const VTHandler&) = delete;
  ~VTHandler() { (void)stop_recording(); }

  // Parses one byte as the surface's stream will, offering each action.
  void feed(uint8_t byte);
  Answer handle_manually(const ParserAction& action);

  // Set for the duration of one byte by the feeder.
  terminal::Terminal* source_terminal = nullptr;
  EventRing* event_ring = nullptr;
  bool attached = false;

  uint64_t next_seq = 0;
  TextFilter text_filter;
  uint16_t excluded_actions = 0;  // bit n for parser action tag n
  bool paused = false;

  // Every byte fed from now on goes to `path`, which appears whole only when
  // the recording stops (written beside it, then renamed).
  bool start_recording(const std::string& path);
  bool stop_recording();
  bool recording() const { return file_ != nullptr; }

 private:
  bool build(const ParserAction& action, VTEvent& event) const;
  bool passes(const VTEvent& event) const;
  bool store(VTEvent&& event);
  void dispatch(const ParserAction& action);

  Parser parser_;
  std::FILE* file_ = nullptr;
  std::string path_;
  bool write_failed_ = false;
};

// The feeder: each byte goes first to the recorder, attached to the terminal
// and ring for that byte only, then to the surface's own stream.
template <typename Handler>
void feed_inspected(VTHandler& recorder, EventRing& ring, terminal::Terminal& terminal, Stream<Handler>& stream,
                    std::span<const uint8_t> bytes) {
  for (const uint8_t b : bytes) {
    recorder.source_terminal = &terminal;
    recorder.event_ring = &ring;
    recorder.attached = true;
    recorder.feed(b);
    recorder.source_terminal = nullptr;
    recorder.event_ring = nullptr;
    recorder.attached = false;
    stream.next(b);
  }
}

}  // namespace halvane::vt::inspector
