/*
 * Writes parsed terminal sequences as one-line text into a TextSink. Small helpers put numbers,
 * bytes and lists; the public functions join them with fixed punctuation in chains of `&&`, so the
 * first refused append ends the form and false travels up to the caller. Text written before that
 * point stays in the sink. format_action wraps the other forms: it writes the tag name, then lets
 * payload pick the fields that belong to that tag.
 */
#include "vt/format.h"
#include "vt/osc_format.h"

#include <charconv>

#include "platform/utf8_append.h"

namespace halvane::vt {
namespace {

// The longest value, a 64-bit number in base 10, has 20 digits, so 24 characters suffice for bases
// 10 and 16 and the error code needs no check. A much smaller base would not fit.
bool put_number(TextSink& sink, uint64_t value, int base = 10, bool upper = false) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, base);
  // to_chars writes lower-case letters, so upper case is made afterwards; digits are left alone.
  if (upper)
    for (char* p = buffer; p < end; ++p)
      if (*p >= 'a' && *p <= 'f') *p = static_cast<char>(*p - 'a' + 'A');
  return sink.append(std::string_view(buffer, static_cast<size_t>(end - buffer)));
}

bool put_char(TextSink& sink, uint8_t c) {
  // The view points at a local, so a sink must copy the text before append returns.
  const char ch = static_cast<char>(c);
  return sink.append(std::string_view(&ch, 1));
}

bool put_bytes(TextSink& sink, std::span<const uint8_t> bytes) {
  return sink.append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// An empty list comes out as `{  }` with two spaces, because the opening and closing parts each
// bring their own. One value gives `{ 65535 }`.
template <typename T>
bool number_list(TextSink& sink, std::span<const T> values) {
  if (!sink.append("{ ")) return false;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0 && !sink.append(", ")) return false;
    if (!put_number(sink, values[i])) return false;
  }
  return sink.append(" }");
}

// The digits are not padded: byte 0x0A is written as `0xa`.
bool hex_byte(TextSink& sink, uint32_t byte) { return sink.append("0x") && put_number(sink, byte, 16); }

}  // namespace

size_t encode_utf8(uint32_t cp, char* out) { return write_utf8(cp, out); }

bool format_number_list(TextSink& sink, std::span<const uint8_t> values) { return number_list(sink, values); }
bool format_number_list(TextSink& sink, std::span<const uint16_t> values) { return number_list(sink, values); }

bool format_codepoint(TextSink& sink, uint32_t codepoint) {
  // Keeps the low 21 bits, so 0x200041 is written as 'A' (U+41).
  const uint32_t cp = codepoint & 0x1FFFFF;
  // Surrogates and values past 0x10FFFF have no UTF-8 form, so U+FFFD stands between the quotes
  // while the number stays the real one: 0xD800 ends in `(U+D800)`.
  const bool encodable = cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
  char utf8[4];
  const size_t n = encode_utf8(encodable ? cp : 0xFFFD, utf8);
  return sink.append("'") && sink.append(std::string_view(utf8, n)) && sink.append("' (U+") &&
         put_number(sink, cp, 16, true) && sink.append(")");
}

// The spaces on both sides of the intermediates are unconditional, so ESC 7 is written as `ESC  7`
// with two spaces.
bool format_esc(TextSink& sink, const EscRecord& esc) {
  return sink.append("ESC ") && put_bytes(sink, esc.intermediates) && sink.append(" ") && put_char(sink, esc.final);
}

// Parameters are joined by commas whatever separated them in the input; the separator mask appears
// only in the form that payload writes.
bool format_csi(TextSink& sink, const CsiRecord& csi) {
  return sink.append("ESC [ ") && put_bytes(sink, csi.intermediates) && sink.append(" ") &&
         number_list(sink, csi.params) && sink.append(" ") && put_char(sink, csi.final);
}

// Unlike the ESC and CSI forms, this one writes intermediates and the final byte as decimal
// numbers: `+` becomes 43 and `q` 113.
bool format_dcs(TextSink& sink, const DcsRecord& dcs) {
  return sink.append(".{ .intermediates = ") && number_list(sink, dcs.intermediates) &&
         sink.append(", .params = ") && number_list(sink, dcs.params) && sink.append(", .final = ") &&
         put_number(sink, dcs.final) && sink.append(" }");
}

namespace {

const char* tag_name(ParserAction::Tag tag) {
  using Tag = ParserAction::Tag;
  // Has no default, which lets a compiler warn when a new tag lacks a name. The return below
  // serves only values outside the listed tags.
  switch (tag) {
    case Tag::print: return "print";
    case Tag::execute: return "execute";
    case Tag::csi_dispatch: return "csi_dispatch";
    case Tag::esc_dispatch: return "esc_dispatch";
    case Tag::osc_dispatch: return "osc_dispatch";
    case Tag::dcs_hook: return "dcs_hook";
    case Tag::dcs_put: return "dcs_put";
    case Tag::dcs_unhook: return "dcs_unhook";
    case Tag::apc_start: return "apc_start";
    case Tag::apc_put: return "apc_put";
    case Tag::apc_end: return "apc_end";
  }
  return "unknown";
}

// Writes what follows the equals sign. The tag decides which field of the action is read; ESC
// sequences take their intermediates and final byte from the csi field.
bool payload(TextSink& sink, const ParserAction& a) {
  using Tag = ParserAction::Tag;
  switch (a.tag) {
    case Tag::print:
      return format_codepoint(sink, a.value);
    case Tag::execute:
    case Tag::dcs_put:
    case Tag::apc_put:
      return hex_byte(sink, a.value);
    case Tag::csi_dispatch:
      return sink.append(".{ .intermediates = ") && number_list(sink, a.csi.intermediates) &&
             sink.append(", .params = ") && number_list(sink, a.csi.params) &&
             sink.append(", .params_sep = .{ .mask = ") && put_number(sink, a.csi.params_sep.mask) &&
             sink.append(" }, .final = ") && put_number(sink, a.csi.final) && sink.append(" }");
    case Tag::esc_dispatch:
      return sink.append(".{ .intermediates = ") && number_list(sink, a.csi.intermediates) &&
             sink.append(", .final = ") && put_number(sink, a.csi.final) && sink.append(" }");
    case Tag::osc_dispatch:
      // An OSC action may carry no command; it is then written as `void`, like the tags without
      // data.
      return a.osc ? format_osc_command(sink, *a.osc) : sink.append("void");
    case Tag::dcs_hook:
      return format_dcs(sink, a.dcs());
    case Tag::dcs_unhook:
    case Tag::apc_start:
    case Tag::apc_end:
      return sink.append("void");
  }
  return true;
}

}  // namespace

// The outer text is fixed, so a line feed reads `terminal.Parser.Action{ .execute = 0xa }`.
bool format_action(TextSink& sink, const ParserAction& action) {
  return sink.append("terminal.Parser.Action{ .") && sink.append(tag_name(action.tag)) && sink.append(" = ") &&
         payload(sink, action) && sink.append(" }");
}

bool format_tab_clear(TextSink& sink, uint8_t mode) {
  if (mode == 0) return sink.append(".current");
  if (mode == 3) return sink.append(".all");
  // Only 0 and 3 have names; another mode is kept visible as its number, such as
  // `@enumFromInt(2)`.
  return sink.append("@enumFromInt(") && put_number(sink, mode) && sink.append(")");
}

}  // namespace halvane::vt
