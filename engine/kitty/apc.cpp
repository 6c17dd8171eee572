/*
 * Sorts the bytes of an APC string by state: the leading ones choose a protocol, and the rest go
 * to the graphics parser or into the glyph buffer until end builds a command. A failure during
 * collection logs once and switches to ignore, which swallows the rest of the string. The graphics
 * parser exists whenever the state is kitty, so the two change together.
 */
#include "kitty/apc.h"

#include <cstring>
#include <new>

#include "platform/log.h"

namespace halvane::kitty::apc {

// Leaves state_ alone; start and end each set it afterwards.
void Handler::reset() {
  parser_.reset();
  glyph_ = {};
  id_len_ = 0;
}

void Handler::start() {
  reset();
  state_ = State::identify;
}

void Handler::identify(uint8_t c) {
  if (id_len_ == 0 && c == 'G' && options_.kitty_enabled) {
    parser_.emplace(options_.kitty_max_bytes.value_or(kKittyMaxBytes));
    state_ = State::kitty;
  } else if (c == ';') {
    // The length test comes first because reset keeps old bytes in id_: "25a;" stops at length 3
    // and never compares a stale fourth byte.
    const bool glyph = id_len_ == 4 && std::memcmp(id_.data(), "25a1", 4) == 0 && options_.glyph_enabled;
    state_ = glyph ? State::glyph : State::ignore;
  } else if (id_len_ == 4) {
    // A fifth identifier byte would overrun id_, so the string is dropped here.
    state_ = State::ignore;
  } else {
    id_[id_len_++] = c;
    state_ = State::identify;
  }
}

void Handler::feed(uint8_t c) {
  switch (state_) {
    case State::inactive:
    case State::identify:
      identify(c);
      return;
    case State::ignore:
      return;
    case State::kitty:
      if (const Status st = parser_->feed(c); !st) {
        log::warn("terminal_apc", "kitty graphics protocol error: error.%s", error_name(st.error()));
        parser_.reset();
        state_ = State::ignore;
      }
      return;
    case State::glyph: {
      // Tested before the append, so exactly the cap fits and the next byte fails.
      bool ok = glyph_.size() < options_.glyph_max_bytes.value_or(kGlyphMaxBytes);
      if (ok) {
        try {
          glyph_.push_back(c);
        } catch (const std::bad_alloc&) {
          ok = false;
        }
      }
      if (!ok) {
        log::warn("terminal_apc", "glyph protocol error: error.OutOfMemory");
        glyph_ = {};
        state_ = State::ignore;
      }
      return;
    }
  }
}

void Handler::feed(std::span<const uint8_t> bytes) {
  // Payload runs go to the parser whole; everything else byte by byte.
  while (!bytes.empty()) {
    if (state_ == State::ignore) return;
    if (state_ == State::kitty) {
      if (const Status st = parser_->feed(bytes); !st) {
        log::warn("terminal_apc", "kitty graphics protocol error: error.%s", error_name(st.error()));
        parser_.reset();
        state_ = State::ignore;
      }
      return;
    }
    // One byte may change the state, so the loop checks again: for "Ga=d", "G" goes through here
    // and "a=d" reaches the parser as one slice.
    feed(bytes.front());
    bytes = bytes.subspan(1);
  }
}

std::optional<Command> Handler::end() {
  std::optional<Command> out;
  if (state_ == State::kitty) {
    auto cmd = parser_->complete();
    if (cmd) {
      out.emplace();
      out->kind = Command::Kind::kitty;
      out->kitty = std::move(*cmd);
    } else {
      log::warn("terminal_apc", "kitty graphics protocol error: error.%s", error_name(cmd.error()));
    }
  } else if (state_ == State::glyph) {
    try {
      // A request of one letter reaches the glyph parser with its ";".
      if (glyph_.size() == 1) glyph_.push_back(';');
      if (auto request = glyph::parse(std::move(glyph_))) {
        out.emplace();
        out->kind = Command::Kind::glyph;
        out->glyph = std::move(*request);
      } else {
        log::warn("terminal_apc", "glyph protocol error: error.InvalidFormat");
      }
    } catch (const std::bad_alloc&) {
      // An allocation failure after emplace would otherwise return a half-filled command.
      out.reset();
      log::warn("terminal_apc", "glyph protocol error: error.OutOfMemory");
    }
  }
  reset();
  state_ = State::inactive;
  return out;
}

}  // namespace halvane::kitty::apc
