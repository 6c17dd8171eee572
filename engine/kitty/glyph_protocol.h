#pragma once
// The glyph-registration protocol: parsed requests, their options, the
// responses in their wire form, and their execution on a terminal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "terminal/glyph_glossary.h"
#include "terminal/terminal_types.h"

namespace halvane::kitty::glyph {

struct Request {
  enum class Kind : uint8_t { support, query, register_, clear };
  Kind kind = Kind::support;
  std::vector<uint8_t> body;  // the kind letter and its ";" included; empty for support
  size_t control_end = 0;     // register: index of the body's last ";"

  std::string_view options() const;
  std::string_view payload() const;
};

// Takes the collected body; none for a malformed one.
std::optional<Request> parse(std::vector<uint8_t> body);

// The value of the last "key=value" item with this key, as a view.
std::optional<std::string_view> option_value(std::string_view options, std::string_view key);
// "cp": hexadecimal, either case, no prefix, at most 0x1FFFFF.
std::optional<uint32_t> parse_codepoint(std::optional<std::string_view> text);

// The three private-use areas, the only codepoints that can be registered.
bool in_namespace(uint32_t cp);

namespace response {

enum Format : uint8_t { glyf = 1, colrv0 = 2, colrv1 = 4 };
enum Status : uint8_t { system = 1, glossary = 2 };
enum class Reason : uint8_t {
  out_of_namespace,
  composite_unsupported,
  hinting_unsupported,
  malformed_payload,
  payload_too_large,
};

struct Support {
  uint8_t formats = 0;
};
struct Query {
  uint32_t cp = 0;
  uint8_t status = 0;
};
struct Register {
  uint32_t cp = 0;
  uint8_t status = 0;
  std::optional<std::variant<Reason, std::string>> reason;
};
struct Clear {
  uint8_t status = 0;
  std::optional<std::string> reason;
};

using Response = std::variant<Support, Query, Register, Clear>;

// ESC _ 25a1; ... ESC \, appended to out.
void format_wire(const Response& response, std::string& out);

}  // namespace response

enum class RegisterError : uint8_t {
  MalformedPayload,
  InvalidOptions,
  UnsupportedFormat,
  PayloadTooLarge,
  CompositeUnsupported,
  HintingUnsupported,
  OutOfNamespace,
  OutOfMemory,
};

// Validates, decodes and stores one registration; on an error the glossary
// is as it was. Returns the codepoint.
std::variant<uint32_t, RegisterError> register_fallible(terminal::glyph::Glossary& glossary, const Request& request);

// Executes a request on the terminal's glossary; the response to send, if any.
std::optional<response::Response> glyph_protocol(terminal::Terminal& terminal, const Request& request);

}  // namespace halvane::kitty::glyph
