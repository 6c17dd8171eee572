/*
 * Splits the body of a glyph-registration APC into its kind, options and payload, and writes
 * responses back as framed bytes. A request is parsed once into a Request that owns the body; its
 * options and payload are then cut out as views, which option_value searches and parse_codepoint
 * reads, so no view may outlive the Request. Only the outer shape is checked during parsing:
 * option values and payload bytes are judged by whoever reads them.
 */
#include "kitty/glyph_protocol.h"

#include <cstdio>

namespace halvane::kitty::glyph {

std::string_view Request::options() const {
  const std::string_view all(reinterpret_cast<const char*>(body.data()), body.size());
  // A support request keeps no body, and substr(2) on an empty view would throw.
  if (all.size() < 2) return {};
  // For "r;cp=e000;AAAA" control_end is 9, so this takes the 7 characters "cp=e000" and payload()
  // starts at index 10.
  if (kind == Kind::register_) return all.substr(2, control_end - 2);
  return all.substr(2);
}

std::string_view Request::payload() const {
  if (kind != Kind::register_) return {};
  const std::string_view all(reinterpret_cast<const char*>(body.data()), body.size());
  return all.substr(control_end + 1);
}

std::optional<Request> parse(std::vector<uint8_t> body) {
  if (body.size() < 2 || body[1] != ';') return std::nullopt;
  Request r;
  switch (body[0]) {
    case 's': r.kind = Request::Kind::support; return r;  // the body goes with `body`
    case 'q': r.kind = Request::Kind::query; break;
    case 'c': r.kind = Request::Kind::clear; break;
    case 'r': {
      // Searching from the back lets the options hold any number of ";", since only the last one
      // starts the payload. A body with no second ";" stops at index 1 and is refused.
      size_t last = body.size() - 1;
      while (body[last] != ';') --last;  // index 1 always holds one
      if (last == 1) return std::nullopt;
      r.kind = Request::Kind::register_;
      r.control_end = last;
      break;
    }
    default: return std::nullopt;
  }
  r.body = std::move(body);
  return r;
}

std::optional<std::string_view> option_value(std::string_view options, std::string_view key) {
  std::optional<std::string_view> result;
  while (!options.empty()) {
    const size_t semicolon = options.find(';');
    const std::string_view item = options.substr(0, semicolon);
    const size_t equals = item.find('=');
    // The whole key must match, so "xcp=e000" does not answer for "cp". Later items overwrite
    // earlier ones, and "cp=" gives an empty value rather than none.
    if (equals != std::string_view::npos && item.substr(0, equals) == key) result = item.substr(equals + 1);
    if (semicolon == std::string_view::npos) break;
    options.remove_prefix(semicolon + 1);
  }
  return result;
}

std::optional<uint32_t> parse_codepoint(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  uint32_t v = 0;
  for (const char c : *text) {
    uint32_t digit;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    else return std::nullopt;
    v = v * 16 + digit;
    // Checking after each digit keeps v small enough that the next multiplication by 16 cannot
    // wrap 32 bits.
    if (v > 0x1FFFFF) return std::nullopt;
  }
  return v;
}

bool in_namespace(uint32_t cp) {
  return (cp >= 0xE000 && cp <= 0xF8FF) || (cp >= 0xF0000 && cp <= 0xFFFFD) || (cp >= 0x100000 && cp <= 0x10FFFD);
}

namespace response {
namespace {

const char* reason_word(Reason r) {
  switch (r) {
    case Reason::out_of_namespace: return "out_of_namespace";
    case Reason::composite_unsupported: return "composite_unsupported";
    case Reason::hinting_unsupported: return "hinting_unsupported";
    case Reason::malformed_payload: return "malformed_payload";
    case Reason::payload_too_large: return "payload_too_large";
  }
  return "";
}

void hex(std::string& out, uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", v);
  out += buf;
}

// Names of the set's members in their fixed order, joined by ",".
void names(std::string& out, uint8_t set, std::initializer_list<std::pair<uint8_t, const char*>> members) {
  // An empty set adds nothing, which leaves a bare "status=" for an unregistered codepoint.
  bool first = true;
  for (const auto& [bit, name] : members) {
    if (!(set & bit)) continue;
    if (!first) out += ',';
    out += name;
    first = false;
  }
}

}  // namespace

void format_wire(const Response& r, std::string& out) {
  out += "\x1b_25a1;";
  if (const auto* s = std::get_if<Support>(&r)) {
    out += "s;fmt=";
    names(out, s->formats, {{glyf, "glyf"}, {colrv0, "colrv0"}, {colrv1, "colrv1"}});
  } else if (const auto* q = std::get_if<Query>(&r)) {
    out += "q;cp=";
    hex(out, q->cp);
    out += ";status=";
    names(out, q->status, {{system, "system"}, {glossary, "glossary"}});
  } else if (const auto* g = std::get_if<Register>(&r)) {
    out += "r;cp=";
    hex(out, g->cp);
    out += ";status=" + std::to_string(g->status);
    if (g->reason) {
      out += ";reason=";
      if (const auto* word = std::get_if<Reason>(&*g->reason)) out += reason_word(*word);
      else out += std::get<std::string>(*g->reason);
    }
  } else if (const auto* c = std::get_if<Clear>(&r)) {
    out += "c;status=" + std::to_string(c->status);
    if (c->reason) out += ";reason=" + *c->reason;
  }
  out += "\x1b\\";
}

}  // namespace response
}  // namespace halvane::kitty::glyph
