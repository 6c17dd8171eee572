/*
 * Turns the body of a kitty graphics escape sequence into a Command and writes replies in escape
 * form. A state machine gathers key=value pairs into a table of numbers indexed by the key byte,
 * then collects what follows ';' as base64 payload. complete() reads that table according to the
 * action, checks it, and decodes the payload last. Feed the whole body first, stop at the first
 * failed Status, and use a new Parser for each body, since no method here resets the table or the
 * state.
 */
#include "kitty/graphics_command.h"

#include <new>

#include "platform/log.h"
#include "vt/utf8.h"

namespace halvane::kitty {

const char* error_name(Error error) {
  switch (error) {
    case Error::None: return "None";
    case Error::InvalidFormat: return "InvalidFormat";
    case Error::InvalidCharacter: return "InvalidCharacter";
    case Error::Overflow: return "Overflow";
    case Error::OutOfMemory: return "OutOfMemory";
    case Error::InvalidData: return "InvalidData";
    case Error::UnsupportedMedium: return "UnsupportedMedium";
    case Error::TemporaryFileNotInTempDir: return "TemporaryFileNotInTempDir";
    case Error::TemporaryFileNotNamedCorrectly: return "TemporaryFileNotNamedCorrectly";
    case Error::InternalError: return "InternalError";
    case Error::DecompressionFailed: return "DecompressionFailed";
    case Error::DimensionsRequired: return "DimensionsRequired";
    case Error::DimensionsTooLarge: return "DimensionsTooLarge";
    case Error::FilePathTooLong: return "FilePathTooLong";
    case Error::UnsupportedFormat: return "UnsupportedFormat";
    case Error::UnsupportedDepth: return "UnsupportedDepth";
  }
  return "Unknown";
}

// The default covers InvalidFormat, InvalidCharacter, Overflow and InvalidData, and also
// Error::None, so callers must pass only real failures: None would be reported as invalid data
// too.
const char* error_response(Error error) {
  switch (error) {
    case Error::OutOfMemory: return "ENOMEM: out of memory";
    case Error::UnsupportedMedium: return "EINVAL: unsupported medium";
    case Error::TemporaryFileNotInTempDir: return "EINVAL: temporary file not in temp dir";
    case Error::TemporaryFileNotNamedCorrectly: return "EINVAL: temporary file not named correctly";
    case Error::InternalError: return "EINVAL: internal error";
    case Error::DecompressionFailed: return "EINVAL: decompression failed";
    case Error::DimensionsRequired: return "EINVAL: dimensions required";
    case Error::DimensionsTooLarge: return "EINVAL: dimensions too large";
    case Error::FilePathTooLong: return "EINVAL: file path too long";
    case Error::UnsupportedFormat: return "EINVAL: unsupported format";
    case Error::UnsupportedDepth: return "EINVAL: unsupported pixel depth";
    default: return "EINVAL: invalid data";
  }
}

namespace {

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

bool is_signed_key(uint8_t key) { return key == 'H' || key == 'V' || key == 'z'; }

// Decimal with an optional sign; '_' only between digits.
Result<uint32_t> parse_number(const uint8_t* text, size_t len, bool is_signed) {
  size_t i = 0;
  bool negative = false;
  if (i < len && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // An empty value, as in "i=,", stops here, before the index len - 1 can wrap around for len 0.
  if (i == len) return Error::InvalidCharacter;
  // Checked after the sign is skipped, so "+_1" fails like "1_", while "1_000" gives 1000.
  if (text[i] == '_' || text[len - 1] == '_') return Error::InvalidCharacter;
  int64_t value = 0;
  for (; i < len; ++i) {
    if (text[i] == '_') continue;
    if (!is_digit(text[i])) return Error::InvalidCharacter;
    value = value * 10 + (text[i] - '0');  // at most 11 bytes: no int64 overflow
  }
  if (negative) value = -value;
  // The range is checked in 64 bits before narrowing. z=-5 is stored as the bit pattern
  // 4294967291, which signed_value in complete() casts back to -5.
  if (is_signed) {
    if (value < INT32_MIN || value > INT32_MAX) return Error::Overflow;
    return static_cast<uint32_t>(static_cast<int32_t>(value));
  }
  // "-0" passes as 0, while -1 and 4294967296 give Overflow instead of wrapping.
  if (value < 0 || value > UINT32_MAX) return Error::Overflow;
  return static_cast<uint32_t>(value);
}

}  // namespace

// Stores the gathered text under key_ and empties the buffer for the next key. A repeated key
// overwrites the earlier value, so a=T,a=p acts as a=p.
Status Parser::finish_value() {
  uint32_t value = 0;
  // A single non-digit is stored as its byte value, so letters and numbers share one table: t=d
  // and t=100 both store 100. A single digit is parsed as a number, so t=1 stores 1, not the byte
  // '1'.
  if (text_len_ == 1 && !is_digit(text_[0])) {
    value = text_[0];
  } else {
    auto parsed = parse_number(text_.data(), text_len_, is_signed_key(key_));
    if (!parsed) return parsed.error();
    value = *parsed;
  }
  values_[key_] = value;
  present_.set(key_);
  text_len_ = 0;
  return {};
}

Status Parser::feed(uint8_t c) {
  switch (state_) {
    case State::control_key:
      if (c == ';') {
        state_ = State::data;
      } else if (c == '=') {
        // Only one-byte keys are kept. After an empty or longer key the value is skipped, and so
        // are the pairs behind it, because control_value_ignore goes to control_key_ignore at ','.
        if (text_len_ == 1) {
          key_ = text_[0];
          state_ = State::control_value;
        } else {
          state_ = State::control_value_ignore;
        }
        text_len_ = 0;
      } else if (text_len_ == text_.size()) {
        text_len_ = 0;
        state_ = State::control_key_ignore;
      } else {
        text_[text_len_++] = c;
      }
      return {};
    case State::control_key_ignore:
      if (c == '=') state_ = State::control_value_ignore;
      return {};
    case State::control_value:
      if (c == ',' || c == ';') {
        if (auto st = finish_value(); !st) return st;
        state_ = c == ',' ? State::control_key : State::data;
      } else if (text_len_ == text_.size()) {
        text_len_ = 0;
        state_ = State::control_value_ignore;
      } else {
        text_[text_len_++] = c;
      }
      return {};
    case State::control_value_ignore:
      if (c == ',') state_ = State::control_key_ignore;
      else if (c == ';') state_ = State::data;
      return {};
    case State::data:
      if (payload_.size() >= max_bytes_) return Error::OutOfMemory;
      try {
        payload_.push_back(c);
      } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
      }
      return {};
  }
  return {};
}

// Control bytes go one at a time through the other overload. Once the state is data, the rest of
// the span is payload, since nothing leaves that state.
Status Parser::feed(std::span<const uint8_t> bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (state_ == State::data) {
      // Both overloads stop at max_bytes_, so the subtraction cannot wrap. With a cap of 10, 8
      // bytes held and 5 arriving, 2 are appended and the call returns OutOfMemory.
      const size_t room = max_bytes_ - payload_.size();
      const size_t take = std::min(room, bytes.size() - i);
      try {
        payload_.insert(payload_.end(), bytes.begin() + static_cast<ptrdiff_t>(i),
                        bytes.begin() + static_cast<ptrdiff_t>(i + take));
      } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
      }
      if (take < bytes.size() - i) return Error::OutOfMemory;
      return {};
    }
    if (auto st = feed(bytes[i]); !st) return st;
    ++i;
  }
  return {};
}

Result<Command> Parser::complete() {
  switch (state_) {
    case State::control_key:
    case State::control_key_ignore:
      // The body ended before a key was followed by '=': it was empty, or closed with ',' or a
      // bare key.
      return Error::InvalidFormat;
    case State::control_value:
      // The last value had no ',' or ';' after it, so feed() has not stored it yet.
      if (auto st = finish_value(); !st) return st.error();
      break;
    default:
      break;
  }

  // An absent key differs from one given as 0: without f the format is 32, while f=0 is refused.
  const auto value = [&](uint8_t key, uint32_t fallback = 0) { return has(key) ? get(key) : fallback; };
  const auto signed_value = [&](uint8_t key) { return static_cast<int32_t>(value(key)); };

  Command cmd;
  const auto parse_transmission = [&]() -> Status {
    Transmission& t = cmd.transmission;
    switch (value('f', 32)) {
      case 24: t.format = Format::rgb; break;
      case 32: t.format = Format::rgba; break;
      case 100: t.format = Format::png; break;
      default: return Error::InvalidFormat;
    }
    switch (value('t', 'd')) {
      case 'd': t.medium = Medium::direct; break;
      case 'f': t.medium = Medium::file; break;
      case 't': t.medium = Medium::temporary_file; break;
      case 's': t.medium = Medium::shared_memory; break;
      default: return Error::InvalidFormat;
    }
    t.width = value('s');
    t.height = value('v');
    t.size = value('S');
    t.offset = value('O');
    t.image_id = value('i');
    t.image_number = value('I');
    t.placement_id = value('p');
    if (has('o')) {
      if (get('o') != 'z') return Error::InvalidFormat;
      t.compression = Compression::zlib_deflate;
    }
    // Other media ignore m, so t=f,m=1 counts as a whole transmission.
    if (t.medium == Medium::direct) t.more_chunks = value('m') != 0;
    return {};
  };
  const auto parse_display = [&]() -> Status {
    Display& d = cmd.display;
    d.image_id = value('i');
    d.image_number = value('I');
    d.placement_id = value('p');
    d.source_x = value('x');
    d.source_y = value('y');
    d.source_width = value('w');
    d.source_height = value('h');
    d.x_offset = value('X');
    d.y_offset = value('Y');
    d.columns = value('c');
    d.rows = value('r');
    switch (value('C')) {
      case 0: d.cursor_movement = Display::CursorMovement::after; break;
      case 1: d.cursor_movement = Display::CursorMovement::none; break;
      default: return Error::InvalidFormat;
    }
    if (value('U') > 1) return Error::InvalidFormat;
    d.virtual_placement = value('U') == 1;
    d.z = signed_value('z');
    d.parent_id = value('P');
    d.parent_placement_id = value('Q');
    d.horizontal_offset = signed_value('H');
    d.vertical_offset = signed_value('V');
    return {};
  };
  const auto parse_delete = [&]() -> Status {
    Delete& d = cmd.del;
    const uint32_t letter = value('d', 'a');
    // Must come before the cast: d=353 would otherwise narrow to 97, which is 'a', and select
    // everything.
    if (letter >= 256) return Error::InvalidFormat;
    const uint8_t c = static_cast<uint8_t>(letter);
    d.delete_data = c >= 'A' && c <= 'Z';
    // Upper case picks the same selector and also sets delete_data: 'Q' is 81, and 81 + 32 is 113,
    // 'q'.
    switch (d.delete_data ? static_cast<uint8_t>(c + 32) : c) {
      case 'a': d.selector = Delete::Selector::all; break;
      case 'i':
        d.selector = Delete::Selector::id;
        d.image_id = value('i');
        d.placement_id = value('p');
        break;
      case 'n':
        d.selector = Delete::Selector::number;
        d.image_number = value('I');
        d.placement_id = value('p');
        break;
      case 'c': d.selector = Delete::Selector::cursor; break;
      case 'f': d.selector = Delete::Selector::frames; break;
      case 'p':
        d.selector = Delete::Selector::cell;
        d.x = value('x');
        d.y = value('y');
        break;
      case 'q':
        d.selector = Delete::Selector::cell_z;
        d.x = value('x');
        d.y = value('y');
        d.z = signed_value('z');
        break;
      case 'r':
        // Here x and y are the two ends of a range, so neither may default to 0. x=5,y=5 is
        // accepted, x=6,y=5 is not.
        if (!has('x') || !has('y') || get('x') > get('y')) return Error::InvalidFormat;
        d.selector = Delete::Selector::range;
        d.x = get('x');
        d.y = get('y');
        break;
      case 'x':
        d.selector = Delete::Selector::column;
        d.x = value('x');
        break;
      case 'y':
        d.selector = Delete::Selector::row;
        d.y = value('y');
        break;
      case 'z':
        d.selector = Delete::Selector::z;
        d.z = signed_value('z');
        break;
      default: return Error::InvalidFormat;
    }
    return {};
  };

  Status st;
  switch (value('a', 't')) {
    case 't':
      cmd.action = Command::Action::transmit;
      st = parse_transmission();
      break;
    case 'T':
      cmd.action = Command::Action::transmit_and_display;
      st = parse_transmission();
      if (st) st = parse_display();
      break;
    case 'q':
      cmd.action = Command::Action::query;
      st = parse_transmission();
      break;
    case 'p':
      cmd.action = Command::Action::display;
      st = parse_display();
      break;
    case 'd':
      cmd.action = Command::Action::delete_;
      st = parse_delete();
      break;
    case 'f':
      cmd.action = Command::Action::animation_frame;
      if (value('X') > 1) st = Error::InvalidFormat;
      break;
    case 'a':
      cmd.action = Command::Action::animation_control;
      // What a key means depends on the action: for a=t, s is a width and 4 is valid, but here
      // values above 3 are refused.
      if (value('s') > 3) st = Error::InvalidFormat;
      break;
    case 'c':
      cmd.action = Command::Action::animation_composition;
      if (value('C') > 1) st = Error::InvalidFormat;
      break;
    default: return Error::InvalidFormat;
  }
  if (!st) return st.error();

  // Bounding q first keeps the cast from turning a value such as 256 into 0.
  if (value('q') >= 3) return Error::InvalidFormat;
  cmd.quiet = static_cast<uint8_t>(value('q'));

  // Decoding follows the key checks, so a bad key is reported before bad base64, and a refused
  // command costs no decoding.
  if (!payload_.empty()) {
    // Decoded in place: the output never outruns the input.
    const ptrdiff_t n = halvane_simd_base64_decode(payload_.data(), payload_.size(), payload_.data());
    if (n < 0) {
      log::warn("kitty_gfx", "failed to decode base64 payload data: error.Base64Invalid");
      return Error::InvalidData;
    }
    payload_.resize(static_cast<size_t>(n));
    cmd.data = std::move(payload_);
    payload_ = {};
  }
  return cmd;
}

void Response::encode(std::string& out) const {
  if (image_id == 0 && image_number == 0) return;
  out += "\x1b_G";
  if (image_id != 0) out += "i=" + std::to_string(image_id);
  if (image_number != 0) {
    if (image_id != 0) out += ',';
    out += "I=" + std::to_string(image_number);
  }
  if (placement_id != 0) out += ",p=" + std::to_string(placement_id);
  out += ';';
  out += message;
  out += "\x1b\\";
}

}  // namespace halvane::kitty
