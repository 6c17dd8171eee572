// A request body read for one string member without building its JSON value
// (how large documents reach their command): the first byte picks the key.
// Where the body is JSON the scan agrees with the JSON reader, and a found
// string decodes to what the reader makes of it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_parse.h"
#include "db/json_text.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavel;
  if (size == 0) return 0;
  static constexpr std::string_view kKeys[] = {"json", "a", "", "content"};
  const std::string_view key = kKeys[data[0] % 4];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const MemberLookup found = find_string_member(text, key, 512);
  const nlohmann::json value = parse_json_bounded(text);
  if (value.is_discarded()) {
    check(found.status == MemberLookup::Status::invalid, "text the reader refuses was scanned as JSON");
    return 0;
  }
  check(found.status != MemberLookup::Status::invalid, "JSON text was refused by the scan");
  if (!value.is_object()) {
    check(found.status == MemberLookup::Status::not_object, "a non-object was taken as an object");
    return 0;
  }
  const auto it = value.find(std::string(key));
  if (it == value.end()) {
    check(found.status == MemberLookup::Status::missing, "a missing member was found");
  } else if (!it->is_string()) {
    check(found.status == MemberLookup::Status::not_string, "a member that is no string was taken as one");
    check(parse_json_bounded(found.value_text) == *it, "the member's text is not its value");
  } else {
    check(found.status == MemberLookup::Status::found, "a string member was not found");
    check(found.value.decoded() == it->get<std::string>(), "the string decodes differently");
  }
  return 0;
}
