// The colour commands: palette (4, 104), special (5, 105) and dynamic
// colours (10-19, 110-119), and the kitty colour protocol (21).
#include <charconv>
#include <new>

#include "platform/log.h"
#include "vt/osc_rules.h"

namespace halvane::vt::osc {
namespace parsers::color {

// The first kInline requests go into the inline array and later ones into the vector, so short
// lists need no allocation. False means memory ran out; the requests stored before it are still
// there.
bool RequestList::push_back(const Request& request) {
  if (inline_count_ < kInline) {
    inline_[inline_count_++] = request;
    return true;
  }
  try {
    more_.push_back(request);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Swapping with a fresh vector gives the heap block back, where clear() would keep its capacity.
// The fresh one takes the same allocator because swapping vectors with unequal allocators is
// undefined.
void RequestList::clear() {
  inline_count_ = 0;
  std::pmr::vector<Request>(more_.get_allocator()).swap(more_);
}

}  // namespace parsers::color

namespace rules {
namespace {

using parsers::color::ColorOp;
using parsers::color::ColorTarget;
using parsers::color::DynamicColor;
using parsers::color::Request;
using parsers::color::RequestList;
using parsers::color::SpecialColor;

// The ';'-separated fields of a payload, empty ones skipped.
class Fields {
 public:
  explicit Fields(std::string_view text) : rest_(text) {}
  // Since empty fields are skipped, they hold no place: "1;;2" yields 1, then 2, then nothing. A
  // last field without a semicolon leaves rest_ empty, which ends the next call.
  std::optional<std::string_view> next() {
    while (!rest_.empty()) {
      const size_t semicolon = rest_.find(';');
      const std::string_view field = rest_.substr(0, semicolon);
      rest_ = semicolon == std::string_view::npos ? std::string_view() : rest_.substr(semicolon + 1);
      if (!field.empty()) return field;
    }
    return std::nullopt;
  }

 private:
  std::string_view rest_;
};

// The whole text must be digits: "12x", "-1", an empty field and a number too large for unsigned
// all give nothing, while "007" is 7.
std::optional<unsigned> decimal(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An OSC 4 or 104 index: palette entries 0-255, then the special colours.
std::optional<ColorTarget> palette_or_special(std::string_view field) {
  const auto n = decimal(field);
  if (!n || *n > 260) return std::nullopt;
  if (*n <= 255) return ColorTarget::of_palette(static_cast<uint8_t>(*n));
  // 256 becomes special colour 0 and 260 becomes 4. The range check above keeps both casts within
  // bounds.
  return ColorTarget::of_special(static_cast<SpecialColor>(*n - 256));
}

// OSC 5 counts the special colours from 0, so its index 1 names the same target as index 257 in
// OSC 4.
std::optional<ColorTarget> special(std::string_view field) {
  const auto n = decimal(field);
  if (!n || *n > 4) return std::nullopt;
  return ColorTarget::of_special(static_cast<SpecialColor>(*n));
}

// False when memory ran out.
template <typename TargetOf>
bool get_set_pairs(Fields& fields, RequestList& list, TargetOf target_of) {
  // A missing colour, a bad index or an unreadable colour ends the loop but keeps the pairs
  // already read, and still counts as success. "1;?;999;?;2;?" under OSC 4 gives only the query
  // for 1.
  while (const auto index = fields.next()) {
    const auto spec = fields.next();
    if (!spec) break;
    const auto target = target_of(*index);
    if (!target) break;
    if (*spec == "?") {
      if (!list.push_back({Request::Tag::query, *target, {}})) return false;
      continue;
    }
    const auto rgb = RGB::parse(*spec);
    if (!rgb) break;
    if (!list.push_back({Request::Tag::set, *target, *rgb})) return false;
  }
  return true;
}

// Unlike the pairs above, a field that names no target is skipped and the ones after it still
// count.
template <typename TargetOf>
bool resets(Fields& fields, RequestList& list, TargetOf target_of, Request::Tag all) {
  while (const auto field = fields.next()) {
    if (const auto target = target_of(*field))
      if (!list.push_back({Request::Tag::reset, *target, {}})) return false;
  }
  // An empty list here means no field named a target, as with a bare OSC 104, and becomes one
  // request to reset them all.
  return !list.empty() || list.push_back({all, {}, {}});
}

// The casts rely on osc_10 to osc_19 and osc_110 to osc_119 being consecutive in ColorOp: 12 is
// osc_10 plus 2. Whatever matches no earlier test is taken as 110-119, so callers must pass only
// the numbers handled here.
ColorOp op_of(int number) {
  if (number == 4) return ColorOp::osc_4;
  if (number == 5) return ColorOp::osc_5;
  if (number >= 10 && number <= 19) return static_cast<ColorOp>(static_cast<int>(ColorOp::osc_10) + number - 10);
  if (number == 104) return ColorOp::osc_104;
  if (number == 105) return ColorOp::osc_105;
  return static_cast<ColorOp>(static_cast<int>(ColorOp::osc_110) + number - 110);
}

}  // namespace
}  // namespace rules

namespace parsers::color {

// Each field applies to the next colour in turn, so "?;?" under OSC 10 queries 10 and then 11. An
// unreadable colour stops the reading but keeps the earlier requests; false is returned only when
// memory runs out.
bool parse_get_set_dynamic_color(DynamicColor first, std::string_view payload, RequestList& out) {
  rules::Fields fields(payload);
  int color = static_cast<int>(first);
  while (const auto field = fields.next()) {
    const ColorTarget target = ColorTarget::of_dynamic(static_cast<DynamicColor>(color));
    if (*field == "?") {
      if (!out.push_back({Request::Tag::query, target, {}})) return false;
    } else {
      const auto rgb = RGB::parse(*field);
      if (!rgb) break;
      if (!out.push_back({Request::Tag::set, target, *rgb})) return false;
    }
    // 19 is the last dynamic colour; under OSC 18 a third field is ignored.
    if (++color > 19) break;
  }
  return true;
}

}  // namespace parsers::color

namespace rules {

bool color_operation(Payload& p, int number, Command& out) {
  // The command is built in place inside out, so the references to it and its list hold only while
  // out keeps this payload.
  auto& command = out.payload.emplace<ColorOperation>(p.alloc());
  command.op = op_of(number);
  command.terminator = p.terminator;
  RequestList& list = command.requests;
  const std::string_view text = p.text();
  Fields fields(text);
  // Stays true when 110-119 come with an argument: no branch runs, and the command goes out with
  // an empty list.
  bool ok = true;
  if (number == 4) {
    ok = get_set_pairs(fields, list, palette_or_special);
  } else if (number == 5) {
    ok = get_set_pairs(fields, list, special);
  } else if (number >= 10 && number <= 19) {
    ok = parsers::color::parse_get_set_dynamic_color(static_cast<DynamicColor>(number), text, list);
  } else if (number == 104) {
    ok = resets(fields, list, palette_or_special, Request::Tag::reset_palette);
  } else if (number == 105) {
    ok = resets(fields, list, special, Request::Tag::reset_special);
  } else if (text.find_first_not_of(';') == std::string_view::npos) {
    // 110-119 take no arguments: only a bare reset means something.
    ok = list.push_back({Request::Tag::reset, ColorTarget::of_dynamic(static_cast<DynamicColor>(number - 100)), {}});
  }
  // Only a failed allocation leads here, not bad syntax. The partial list is dropped so that a
  // command is never half applied, and the command itself is still delivered, empty.
  if (!ok) {
    list.clear();
    log::info("osc_color", "failed to parse OSC %s color request err=OutOfMemory data=%.*s", p.state_name(),
              static_cast<int>(text.size()), text.data());
  }
  return true;
}

namespace {

using kitty_color::KittyColorKey;
using kitty_color::KittySpecialColor;

// The position in this table is cast to KittySpecialColor, so the order must follow that enum.
constexpr const char* kKittySpecialNames[] = {
    "foreground",  "background",  "selection_foreground", "selection_background",
    "cursor",      "cursor_text", "visual_bell",          "second_transparent_background",
};

// Names must match exactly, including case. Anything else has to be a palette index from 0 to 255.
std::optional<KittyColorKey> kitty_key(std::string_view key) {
  for (size_t i = 0; i < std::size(kKittySpecialNames); ++i)
    if (key == kKittySpecialNames[i])
      return KittyColorKey{KittyColorKey::Tag::special, 0, static_cast<KittySpecialColor>(i)};
  const auto n = decimal(key);
  if (!n || *n > 255) return std::nullopt;
  return KittyColorKey{KittyColorKey::Tag::palette, static_cast<uint8_t>(*n), {}};
}

}  // namespace

bool kitty_color(Payload& p, Command& out) {
  constexpr const char* kScope = "osc_kitty_color";
  auto& command = out.payload.emplace<KittyColorProtocol>(p.alloc());
  command.terminator = p.terminator;
  std::string_view rest = p.text();
  while (true) {
    const size_t semicolon = rest.find(';');
    const std::string_view field = rest.substr(0, semicolon);
    // Tested before the field is looked at, so once the list is full any further field, even an
    // empty one after a trailing semicolon, makes the whole call return false.
    if (command.list.size() >= kitty_color::kMaxRequests) {
      log::warn(kScope, "exceeded limit for number of keys in kitty color protocol, ignoring");
      return false;
    }
    const size_t equals = field.find('=');
    const std::string_view key = field.substr(0, equals);
    // Without an '=' the key is the whole field and the value is empty, so "foreground" and
    // "foreground=" both ask for a reset. Spaces are trimmed from the value but not from the key.
    std::string_view value = equals == std::string_view::npos ? std::string_view() : field.substr(equals + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);

    if (key.empty()) {
      log::warn(kScope, "zero length key in kitty color protocol");
    } else if (const auto k = kitty_key(key); !k) {
      log::warn(kScope, "unknown key in kitty color protocol: %.*s", static_cast<int>(key.size()), key.data());
    } else {
      std::optional<kitty_color::Request> request;
      if (value.empty()) {
        request = kitty_color::Request{kitty_color::Request::Tag::reset, *k, {}};
      } else if (value == "?") {
        request = kitty_color::Request{kitty_color::Request::Tag::query, *k, {}};
      } else if (const auto rgb = RGB::parse(value)) {
        request = kitty_color::Request{kitty_color::Request::Tag::set, *k, *rgb};
      } else {
        log::warn(kScope, "invalid color format in kitty color protocol: %.*s", static_cast<int>(value.size()),
                  value.data());
      }
      if (request) {
        // Running out of memory loses just this request, and the loop carries on with the next
        // field.
        try {
          command.list.push_back(*request);
        } catch (const std::bad_alloc&) {
          log::warn(kScope, "unable to append kitty color protocol option: error.OutOfMemory");
        }
      }
    }
    // Tested after the field is handled so that the last one counts too. It must come before the
    // next line, where npos + 1 would wrap to 0 and the same text would be read again.
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return true;
}

}  // namespace rules
}  // namespace halvane::vt::osc
