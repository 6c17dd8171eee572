/*
 * Parses an OSC string in two stages: bytes up to the first ';' walk a state machine over the
 * command number, and the rest is collected as payload. sink_ separates the stages, being none
 * until storage is opened. next_run takes the bytes, and end has finish and build pass the payload
 * to the rule for the number. The returned command belongs to the parser and can hold views into
 * its storage, so it must be used before reset. Another string needs reset first, since nothing
 * else returns state_ to start.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/log.h"
#include "vt/osc.h"
#include "vt/osc_rules.h"

namespace halvane::vt::osc {
namespace {

using State = Parser::State;

// Indexed by State, so the order must match the enum.
constexpr const char* kStateNames[] = {
    "start", "invalid", "0",   "1",   "2",   "3",   "4",   "5",   "6",   "7",    "8",    "9",
    "30",    "300",     "3008", "10", "11",  "12",  "13",  "14",  "15",  "16",   "17",   "18",
    "19",    "21",      "22",  "52",  "55",  "66",  "77",  "104", "110", "111",  "112",  "113",
    "114",   "115",     "116", "117", "118", "119", "133", "552", "777", "1337", "5522", "105",
};
// Relies on n105 being the last state; a state added after it must take its place here.
static_assert(std::size(kStateNames) == static_cast<size_t>(State::n105) + 1);

// Valid only within the runs 0 to 9, 10 to 19 and 110 to 119, whose enumerators have to stay
// consecutive.
State offset(State base, int by) { return static_cast<State>(static_cast<int>(base) + by); }

// Goes one digit deeper into the number: "112" passes n1 and n11 to n112. Digits that lead to no
// known number give invalid, and so does a leading zero, as in "09".
State after_digit(State s, char d) {
  const int n = d - '0';
  switch (s) {
    case State::start: return offset(State::n0, n);
    case State::n1: return offset(State::n10, n);
    case State::n11: return offset(State::n110, n);
    case State::n2: return d == '1' ? State::n21 : d == '2' ? State::n22 : State::invalid;
    case State::n3: return d == '0' ? State::n30 : State::invalid;
    case State::n30: return d == '0' ? State::n300 : State::invalid;
    case State::n300: return d == '8' ? State::n3008 : State::invalid;
    case State::n5: return d == '2' ? State::n52 : d == '5' ? State::n55 : State::invalid;
    case State::n55: return d == '2' ? State::n552 : State::invalid;
    case State::n552: return d == '2' ? State::n5522 : State::invalid;
    case State::n6: return d == '6' ? State::n66 : State::invalid;
    case State::n7: return d == '7' ? State::n77 : State::invalid;
    case State::n77: return d == '7' ? State::n777 : State::invalid;
    case State::n10: return d == '4' ? State::n104 : d == '5' ? State::n105 : State::invalid;
    case State::n13: return d == '3' ? State::n133 : State::invalid;
    case State::n133: return d == '7' ? State::n1337 : State::invalid;
    default: return State::invalid;
  }
}

bool in(State s, State first, State last) { return s >= first && s <= last; }

// The OSC number of a colour state, or 0.
int color_number(State s) {
  if (s == State::n4) return 4;
  if (s == State::n5) return 5;
  // n12 lies two after n10, so it yields 12.
  if (in(s, State::n10, State::n19)) return 10 + (static_cast<int>(s) - static_cast<int>(State::n10));
  if (s == State::n21) return 21;
  if (s == State::n104) return 104;
  if (s == State::n105) return 105;
  if (in(s, State::n110, State::n119)) return 110 + (static_cast<int>(s) - static_cast<int>(State::n110));
  return 0;
}

// States that end with no command whatever the payload.
bool is_incomplete(State s) {
  switch (s) {
    case State::start:
    case State::invalid:
    case State::n3:
    case State::n6:
    case State::n30:
    case State::n300:
    case State::n55:
    case State::n77:
    case State::n552:
      return true;
    default:
      return false;
  }
}

}  // namespace

const char* Parser::state_name(State state) { return kStateNames[static_cast<size_t>(state)]; }

Parser::Parser(std::pmr::memory_resource* alloc) : alloc_(alloc) {}

Parser::~Parser() { release_block(); }

// Only a growable block is owned; in fixed mode data_ points at the member buffer and must not be
// freed. deallocate needs the size and alignment used to allocate, so capacity_ has to be the
// block's true size.
void Parser::release_block() {
  if (sink_ == Sink::growable && data_) alloc_->deallocate(data_, capacity_, 1);
  sink_ = Sink::none;
  data_ = nullptr;
  length_ = 0;
  capacity_ = 0;
}

void Parser::reset() {
  release_block();
  // Colour request lists give their storage back as the payload goes.
  command_.payload.emplace<std::monostate>();
  state_ = State::start;
}

void Parser::open_fixed() {
  sink_ = Sink::fixed;
  data_ = buffer_.data();
  length_ = 0;
  capacity_ = buffer_.size();
}

// Without an allocator, or when memory runs out, the fixed buffer is used, so payloads that fit
// there still parse. The members are set after allocation has succeeded, which keeps sink_ from
// naming a block that isn't there.
void Parser::open_growable(size_t limit) {
  if (!alloc_) return open_fixed();
  try {
    data_ = static_cast<char*>(alloc_->allocate(kBufferSize, 1));
  } catch (const std::bad_alloc&) {
    return open_fixed();
  }
  sink_ = Sink::growable;
  length_ = 0;
  capacity_ = kBufferSize;
  limit_ = limit;
}

// Handles one byte of the number. A digit moves the state on, the ';' opens the storage suited to
// the number, and any other byte makes the string invalid.
void Parser::prefix(uint8_t byte) {
  if (byte >= '0' && byte <= '9') {
    state_ = after_digit(state_, static_cast<char>(byte));
    return;
  }
  if (byte != ';') {
    state_ = State::invalid;
    return;
  }
  switch (state_) {
    case State::n0:
    case State::n1:
    case State::n2:
    case State::n7:
    case State::n8:
    case State::n9:
    case State::n22:
    case State::n133:
    case State::n777:
    case State::n1337:
    case State::n3008:
      return open_fixed();
    case State::n52:
    case State::n5522:
      return open_growable(kClipboardLimit);
    case State::n66:
      return open_growable(kTextSizingLimit);
    default:
      break;
  }
  // Colour commands keep their requests in allocated lists, so without an allocator they are
  // refused here, before any payload is stored.
  if (color_number(state_) != 0) {
    if (alloc_) return open_fixed();
    log::warn("osc", "An allocator is required to process OSC %s but none was provided.", state_name(state_));
  }
  state_ = State::invalid;
}

// The number goes byte by byte, the payload in blocks: for "9;hello" in one run, prefix sees two
// bytes and one memcpy takes five. The string may arrive in several runs, as all progress is kept
// in members.
void Parser::next_run(const uint8_t* bytes, size_t count) {
  size_t i = 0;
  while (i < count && state_ != State::invalid) {
    if (sink_ == Sink::none) {
      prefix(bytes[i++]);
      continue;
    }
    // Tested only while bytes remain, so a payload that exactly fills its storage is accepted.
    if (length_ == capacity_ && !grow()) return overflow();
    const size_t take = std::min(count - i, capacity_ - length_);
    std::memcpy(data_ + length_, bytes + i, take);
    length_ += take;
    i += take;
  }
}

bool Parser::push(uint8_t byte) {
  if (length_ == capacity_ && !grow()) return false;
  data_[length_++] = static_cast<char>(byte);
  return true;
}

// Doubles the block up to limit_, with the last step cut to fit. If allocation fails, the old
// block and its content remain in use. On success the data moves, so views taken earlier no longer
// hold.
bool Parser::grow() {
  if (sink_ != Sink::growable || capacity_ >= limit_) return false;
  const size_t bigger = capacity_ * 2 < limit_ ? capacity_ * 2 : limit_;
  char* block;
  try {
    block = static_cast<char*>(alloc_->allocate(bigger, 1));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The copy has to come before the old block is freed.
  std::memcpy(block, data_, length_);
  alloc_->deallocate(data_, capacity_, 1);
  data_ = block;
  capacity_ = bigger;
  return true;
}

// The payload has no more room: the rest of the string is ignored. A large
// payload at its limit is worth a line; the block is given back at once.
void Parser::overflow() {
  if (sink_ == Sink::growable && capacity_ >= limit_)
    log::warn("osc", "OSC %s payload is larger than %zu bytes, dropping it", state_name(state_), limit_);
  // Releasing sets sink_ to none, which next_run reads as a number still in progress. The invalid
  // state set next keeps later bytes from being parsed as one.
  if (sink_ == Sink::growable) release_block();
  state_ = State::invalid;
}

const Command* Parser::end(uint8_t terminator) {
  // CAN and SUB cancel the string: what it held is not carried out.
  if (terminator == 0x18 || terminator == 0x1A) {
    state_ = State::invalid;
    return nullptr;
  }
  // BEL is recorded as such; other terminators count as ST.
  return finish(terminator == 0x07 ? Terminator::bel : Terminator::st);
}

const Command* Parser::end() { return finish(Terminator::st); }

const Command* Parser::finish(Terminator terminator) {
  if (is_incomplete(state_)) return nullptr;
  if (build(terminator)) return &command_;
  // Drops whatever the failed rule may have left in the command.
  command_.payload.emplace<std::monostate>();
  // An ignored iTerm2 property leaves the parser as it was.
  if (state_ != State::n1337) state_ = State::invalid;
  return nullptr;
}

// Selects the rule by the finished number. Colour numbers come first because they may lack a
// payload, which the other commands may not.
bool Parser::build(Terminator terminator) {
  const int color = color_number(state_);
  if (color != 0) {
    if (!alloc_) return false;
    // No ';' was seen, as in a bare "104". The colour rule then gets an empty payload, except for
    // 21, which needs one.
    if (sink_ == Sink::none) {
      if (color == 21) return false;
      open_fixed();  // the payload is empty
    }
    rules::Payload p(*this, terminator);
    return color == 21 ? rules::kitty_color(p, command_) : rules::color_operation(p, color, command_);
  }
  // A number without ';', such as a bare "133", is no command.
  if (sink_ == Sink::none) return false;
  rules::Payload p(*this, terminator);
  switch (state_) {
    case State::n0:
    case State::n2: return rules::window_title(p, command_);
    case State::n1: return rules::window_icon(p, command_);
    case State::n7: return rules::report_pwd(p, command_);
    case State::n8: return rules::hyperlink(p, command_);
    case State::n9: return rules::osc9(p, command_);
    case State::n22: return rules::mouse_shape(p, command_);
    case State::n52: return rules::clipboard(p, command_);
    case State::n66: return rules::kitty_text_sizing(p, command_);
    case State::n133: return rules::semantic_prompt(p, command_);
    case State::n777: return rules::rxvt_extension(p, command_);
    case State::n1337: return rules::iterm2(p, command_);
    case State::n3008: return rules::context_signal(p, command_);
    case State::n5522: return rules::kitty_clipboard(p, command_);
    default: return false;
  }
}

}  // namespace halvane::vt::osc
