#include "common/json_parse.h"

#include <algorithm>
#include <stdexcept>

namespace kavel {
namespace {

struct TooDeep : std::runtime_error {
  TooDeep()
      : std::runtime_error("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels") {}
};

// The library's message without its "[json.exception.parse_error.101] " tag.
std::string reader_message(const nlohmann::json::exception& e) {
  std::string what = e.what();
  if (auto end = what.find("] "); what.starts_with("[json.exception") && end != std::string::npos) {
    what.erase(0, end + 2);
  }
  return what;
}

// The reader takes a NUL byte for the end of the text and accepts whatever
// follows it; JSON has no raw NUL anywhere (not even inside strings).
std::string nul_message(std::string_view text, size_t at) {
  const std::string_view before = text.substr(0, at);
  const size_t line_start = before.rfind('\n');
  const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  const size_t column = at - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
         ": syntax error - unexpected NUL byte";
}

template <class Json>
Json parse_bounded(std::string_view text, std::string* error) {
  // The callback sees the depth of each container as it opens; throwing stops
  // the parse at once, before the deep part is built.
  const typename Json::parser_callback_t bounded = [](int depth, typename Json::parse_event_t event,
                                                      Json&) {
    const bool opens = event == Json::parse_event_t::object_start ||
                       event == Json::parse_event_t::array_start;
    if (opens && depth >= kMaxJsonDepth) throw TooDeep();
    return true;
  };
  try {
    Json value = Json::parse(text, bounded);
    const size_t nul = text.find('\0');
    if (nul == std::string_view::npos) return value;
    if (error != nullptr) *error = nul_message(text, nul);
  } catch (const nlohmann::json::exception& e) {
    if (error != nullptr) *error = reader_message(e);
  } catch (const TooDeep& e) {
    if (error != nullptr) *error = e.what();
  }
  return Json(Json::value_t::discarded);
}

}  // namespace

nlohmann::json parse_json_bounded(std::string_view text, std::string* error) {
  return parse_bounded<nlohmann::json>(text, error);
}

nlohmann::ordered_json parse_ordered_json_bounded(std::string_view text, std::string* error) {
  return parse_bounded<nlohmann::ordered_json>(text, error);
}

}  // namespace kavel
