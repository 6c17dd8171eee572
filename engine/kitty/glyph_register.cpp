// Registration, removal and queries of the glyph glossary.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <new>

#include "kitty/glyph_protocol.h"
#include "terminal/terminal.h"
#include "vt/base64.h"

namespace halvane::kitty::glyph {
namespace {

using terminal::glyph::Entry;
using terminal::glyph::Point;
using Error = RegisterError;

constexpr size_t kMaxDecoded = 65536;

// Decimal, 1 or more digits, fitting 32 bits.
std::optional<uint32_t> decimal32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Refusing at the first value past 32 bits also keeps the 64-bit v from wrapping on a long run
    // of digits.
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// Empty parts are kept and the result has at least one part, so callers can check the exact count:
// "start," gives two parts, the second empty.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(sep);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// A decimal floating-point number from 0 to 1.
std::optional<float> fraction(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    // from_chars would also take "nan" and "inf", so their letters are shut out first. A leading
    // "+" passes here but from_chars refuses it.
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
  }
  float v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < 0 || v > 1) return std::nullopt;
  return v;
}

// Standard padded Base64 with nothing else in it; the length is a multiple of 4.
bool decode_base64(std::string_view text, uint8_t* out, size_t& n) {
  n = 0;
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding counts only in the third or fourth place of the final group. "QQ==" gives the word
      // 0x410000 with pad 2, so just the byte 0x41 is written.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return false;  // data after padding
      v[k] = vt::kBase64Values[static_cast<uint8_t>(c)];
      if (v[k] >= 64) return false;  // '=' out of place, or not in the alphabet
    }
    const uint32_t word = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out[n++] = static_cast<uint8_t>(word >> 16);
    if (pad < 2) out[n++] = static_cast<uint8_t>(word >> 8);
    if (pad < 1) out[n++] = static_cast<uint8_t>(word);
  }
  return true;
}

// Big-endian cursor over the record. A read that would run past n fails and leaves both the
// position and the output variable untouched.
struct Reader {
  const uint8_t* p;
  size_t n;
  size_t at = 0;

  bool u8(uint8_t& v) {
    if (at + 1 > n) return false;
    v = p[at++];
    return true;
  }
  bool u16(uint16_t& v) {
    if (at + 2 > n) return false;
    v = static_cast<uint16_t>(p[at] << 8 | p[at + 1]);
    at += 2;
    return true;
  }
};

// One coordinate axis: short (1 byte, sign from `same`) or long (signed 16
// bits, or 0 when `same` is set) deltas from the previous point.
std::optional<Error> read_axis(Reader& r, const std::vector<uint8_t>& flags, uint8_t short_bit, uint8_t same_bit,
                               std::vector<Point>& points, bool x_axis) {
  int64_t value = 0;
  for (size_t i = 0; i < flags.size(); ++i) {
    const uint8_t f = flags[i];
    int64_t delta = 0;
    if (f & short_bit) {
      uint8_t b;
      if (!r.u8(b)) return Error::MalformedPayload;
      delta = (f & same_bit) ? b : -static_cast<int64_t>(b);
    } else if (!(f & same_bit)) {
      uint16_t w;
      if (!r.u16(w)) return Error::MalformedPayload;
      delta = static_cast<int16_t>(w);
    }
    value += delta;
    if (value < INT32_MIN || value > INT32_MAX) return Error::MalformedPayload;
    (x_axis ? points[i].x : points[i].y) = static_cast<int32_t>(value);
  }
  return std::nullopt;
}

// Reads a simple glyph record in order: header, contour ends, instruction count, flags, all x
// deltas, all y deltas. Only the contour count is used from the 10 header bytes, and bytes left
// after the last delta are ignored. On an error entry may be half filled, so the caller must drop
// it.
std::optional<Error> decode_glyf(const uint8_t* data, size_t size, Entry& entry) {
  if (size < 10) return Error::MalformedPayload;
  Reader r{data, size, 10};
  const int16_t contours = static_cast<int16_t>(data[0] << 8 | data[1]);
  if (contours < 0) return Error::CompositeUnsupported;
  if (contours == 0) {
    uint16_t instructions;
    // Without contours the record may stop right after the header; if an instruction count does
    // follow, it must be 0.
    if (r.u16(instructions) && instructions != 0) return Error::HintingUnsupported;
    return std::nullopt;
  }
  entry.contour_ends.resize(static_cast<size_t>(contours));
  for (int i = 0; i < contours; ++i) {
    uint16_t end;
    if (!r.u16(end)) return Error::MalformedPayload;
    // Strictly rising ends make the last one the largest, so it alone gives the point count below.
    // Ends 3,3 and 5,2 are both refused.
    if (i > 0 && end <= entry.contour_ends[i - 1]) return Error::MalformedPayload;
    entry.contour_ends[i] = end;
  }
  uint16_t instructions;
  if (!r.u16(instructions)) return Error::MalformedPayload;
  if (instructions != 0) return Error::HintingUnsupported;
  const size_t n = static_cast<size_t>(entry.contour_ends.back()) + 1;
  std::vector<uint8_t> flags;
  flags.reserve(n);
  while (flags.size() < n) {
    uint8_t f;
    if (!r.u8(f)) return Error::MalformedPayload;
    flags.push_back(f);
    // The next byte says how many more points share this flag: 0x39 followed by 0xff stands for
    // 256 points. The bound keeps flags at exactly n entries, which matters because read_axis
    // indexes points by flag position.
    if (f & 0x08) {
      uint8_t repeat;
      if (!r.u8(repeat)) return Error::MalformedPayload;
      if (flags.size() + repeat > n) return Error::MalformedPayload;
      flags.insert(flags.end(), repeat, f);
    }
  }
  entry.points.resize(n);
  // Both calls share r: the y deltas begin where the x deltas stopped, so the two lines cannot be
  // swapped.
  if (const auto e = read_axis(r, flags, 0x02, 0x10, entry.points, true)) return e;
  if (const auto e = read_axis(r, flags, 0x04, 0x20, entry.points, false)) return e;
  for (size_t i = 0; i < n; ++i) entry.points[i].on_curve = flags[i] & 0x01;
  return std::nullopt;
}

// Everything is checked and decoded into a local Entry, and store comes last, so an earlier return
// leaves the glossary alone. The order of checks picks the error reported: a composite glyph for
// codepoint 41 is answered as composite, because the namespace is tested only after decoding.
std::variant<uint32_t, Error> register_steps(terminal::glyph::Glossary& glossary, const Request& request) {
  const std::string_view opts = request.options();
  const auto cp = parse_codepoint(option_value(opts, "cp"));
  if (!cp) return Error::MalformedPayload;
  const auto fmt = option_value(opts, "fmt");
  // An unknown format fails at once, while colrv0 and colrv1 are known names and are refused only
  // after the other options have been checked.
  if (fmt && *fmt != "glyf" && *fmt != "colrv0" && *fmt != "colrv1") return Error::InvalidOptions;

  Entry entry;
  uint32_t upm = 1000;
  if (const auto v = option_value(opts, "upm")) {
    const auto n = decimal32(*v);
    if (!n) return Error::InvalidOptions;
    upm = *n;
  }
  // Advance and line height fall back to upm, so upm=2048 alone sets all three to 2048.
  uint32_t metrics[2] = {upm, upm};
  const char* metric_keys[2] = {"aw", "lh"};
  for (int i = 0; i < 2; ++i) {
    if (const auto v = option_value(opts, metric_keys[i])) {
      const auto n = decimal32(*v);
      if (!n) return Error::InvalidOptions;
      metrics[i] = *n;
    }
  }
  if (upm == 0 || metrics[0] == 0 || metrics[1] == 0) return Error::InvalidOptions;
  entry.upm = upm;
  entry.advance = metrics[0];
  entry.line_height = metrics[1];

  if (const auto v = option_value(opts, "width")) {
    if (*v != "1" && *v != "2") return Error::InvalidOptions;
    entry.cells = *v == "2" ? 2 : 1;
  }
  if (const auto v = option_value(opts, "size")) {
    if (*v == "height" || *v == "advance") entry.constraint.size = 0;
    else if (*v == "contain" || *v == "cover") entry.constraint.size = 2;
    else if (*v == "stretch") entry.constraint.size = 4;
    else return Error::InvalidOptions;
  }
  if (const auto v = option_value(opts, "align")) {
    const auto parts = split(*v, ',');
    if (parts.size() != 2) return Error::InvalidOptions;
    const auto code = [](std::string_view word, bool vertical) -> int {
      if (word == "start") return 1;
      if (word == "center") return 3;
      if (word == "end") return 2;
      if (vertical && word == "baseline") return 1;
      return -1;
    };
    const int h = code(parts[0], false), vv = code(parts[1], true);
    if (h < 0 || vv < 0) return Error::InvalidOptions;
    entry.constraint.align_horizontal = static_cast<uint8_t>(h);
    entry.constraint.align_vertical = static_cast<uint8_t>(vv);
  }
  if (const auto v = option_value(opts, "pad")) {
    const auto parts = split(*v, ',');
    if (parts.size() != 4) return Error::InvalidOptions;
    // Given in the order top, right, bottom, left, so indexes 0 and 2 share the vertical axis and
    // 1 and 3 the horizontal one. With 0.5,0,0.5,0 the vertical sum reaches 1 and all four become
    // 0.
    float pad[4];
    for (int i = 0; i < 4; ++i) {
      const auto f = fraction(parts[i]);
      if (!f) return Error::InvalidOptions;
      pad[i] = *f;
    }
    // Paddings that leave no room are dropped, not refused.
    if (pad[0] + pad[2] >= 1 || pad[1] + pad[3] >= 1) pad[0] = pad[1] = pad[2] = pad[3] = 0;
    entry.constraint.pad_top = pad[0];
    entry.constraint.pad_right = pad[1];
    entry.constraint.pad_bottom = pad[2];
    entry.constraint.pad_left = pad[3];
  }
  if (fmt && *fmt != "glyf") return Error::UnsupportedFormat;

  const std::string_view payload = request.payload();
  // decode_base64 reads four characters per step and would run past the end of any other length.
  if (payload.size() % 4 != 0) return Error::MalformedPayload;
  // Exact decoded length without decoding: 40 characters ending in one "=" give 30 - 1 = 29 bytes.
  // An oversized payload is thus refused before it is decoded or a buffer is allocated.
  size_t decoded = payload.size() / 4 * 3;
  if (!payload.empty() && payload.back() == '=') --decoded;
  if (payload.size() >= 2 && payload[payload.size() - 2] == '=') --decoded;
  if (decoded > kMaxDecoded) return Error::PayloadTooLarge;
  std::vector<uint8_t> bytes(decoded + 3);
  size_t n = 0;
  if (!decode_base64(payload, bytes.data(), n)) return Error::MalformedPayload;
  if (const auto e = decode_glyf(bytes.data(), n, entry)) return *e;
  if (!in_namespace(*cp)) return Error::OutOfNamespace;
  if (!glossary.store(*cp, std::move(entry))) return Error::OutOfMemory;
  return *cp;
}

// Option errors and unsupported formats have no word of their own and go out as malformed_payload.
// OutOfMemory would too, so glyph_protocol handles it before calling this.
response::Reason reason_of(Error e) {
  switch (e) {
    case Error::PayloadTooLarge: return response::Reason::payload_too_large;
    case Error::CompositeUnsupported: return response::Reason::composite_unsupported;
    case Error::HintingUnsupported: return response::Reason::hinting_unsupported;
    case Error::OutOfNamespace: return response::Reason::out_of_namespace;
    default: return response::Reason::malformed_payload;
  }
}

}  // namespace

std::variant<uint32_t, RegisterError> register_fallible(terminal::glyph::Glossary& glossary, const Request& request) {
  try {
    return register_steps(glossary, request);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

std::optional<response::Response> glyph_protocol(terminal::Terminal& terminal, const Request& request) {
  using namespace response;
  auto& glossary = terminal.glossary;
  const std::string_view opts = request.options();
  switch (request.kind) {
    case Request::Kind::support: return Support{glyf};
    case Request::Kind::query: {
      const auto cp = parse_codepoint(option_value(opts, "cp"));
      // A query whose codepoint cannot be read gets no response at all, unlike a clear, which
      // reports it.
      if (!cp) return std::nullopt;
      // The enumerator needs its qualifier because the local reference glossary hides it.
      return Query{*cp, static_cast<uint8_t>(glossary.find(*cp) ? response::glossary : 0)};
    }
    case Request::Kind::clear: {
      terminal.flags |= terminal::Terminal::kDirtyGlyphs;
      // Only a missing cp empties the whole glossary. "c;cp=" has a value, though an empty one, so
      // it is refused as malformed instead of clearing everything.
      const auto text = option_value(opts, "cp");
      if (!text) {
        glossary.clear_and_free();
        return Clear{0, std::nullopt};
      }
      const auto cp = parse_codepoint(text);
      if (!cp) return Clear{1, "malformed_payload"};
      if (!in_namespace(*cp)) return Clear{1, "out_of_namespace"};
      glossary.remove(*cp);
      return Clear{0, std::nullopt};
    }
    case Request::Kind::register_: {
      terminal.flags |= terminal::Terminal::kDirtyGlyphs;
      const auto reply = option_value(opts, "reply");
      // 0 silences every reply, 1 sends all and 2 sends only failures. Any other value, such as 3,
      // counts as 1.
      const int mode = reply && (*reply == "0" || *reply == "2") ? (*reply)[0] - '0' : 1;
      const auto result = register_fallible(glossary, request);
      if (const auto* cp = std::get_if<uint32_t>(&result)) {
        if (mode != 1) return std::nullopt;
        return Register{*cp, 0, std::nullopt};
      }
      if (mode == 0) return std::nullopt;
      const Error e = std::get<Error>(result);
      // The error carries no codepoint, so it is read again from the options; 0 stands in when it
      // is missing or unreadable.
      Register r{parse_codepoint(option_value(opts, "cp")).value_or(0), 1, std::nullopt};
      if (e == Error::OutOfMemory) r.reason = std::string("out_of_memory");
      else r.reason = reason_of(e);
      return r;
    }
  }
  return std::nullopt;
}

}  // namespace halvane::kitty::glyph
