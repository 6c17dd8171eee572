// The restore's own JSON reader beside nlohmann's on the same bytes, in
// blocks of a size the input chooses: both accept or both refuse, and they
// make the same handler calls up to the end or the fault.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/json_sax_reader.h"

namespace {

using json = nlohmann::json;

// Writes every handler call as one line, a tag letter and then the value, so two parses can be
// compared as plain strings. Integers carry "i" or "u", so readers that pick different signedness
// for the same number do not match.
class Recorder : public nlohmann::json_sax<json> {
 public:
  bool null() override { return log("n"); }
  bool boolean(bool v) override { return log(v ? "t" : "f"); }
  bool number_integer(number_integer_t v) override { return log("i" + std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return log("u" + std::to_string(v)); }
  bool number_float(number_float_t v, const string_t&) override { return log("d" + json(v).dump()); }
  // Dumping the string as JSON escapes a newline inside it, so its content cannot pass for a
  // further event line.
  bool string(string_t& v) override { return log("s" + json(v).dump()); }
  bool binary(binary_t&) override { return log("b"); }
  bool start_object(std::size_t) override { return log("{"); }
  bool key(string_t& v) override { return log("k" + json(v).dump()); }
  bool end_object() override { return log("}"); }
  bool start_array(std::size_t) override { return log("["); }
  bool end_array() override { return log("]"); }
  // Returns false without logging, so the position and wording of an error are not compared, only
  // the calls made before it.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
  std::string events;

 private:
  bool log(const std::string& event) {
    events += event;
    events += '\n';
    return true;
  }
};

class Blocks : public kavel::JsonBlocks {
 public:
  Blocks(std::string_view text, size_t size) : text_(text), size_(size) {}
  std::string_view next_block() override {
    // substr clamps to what is left: ten bytes in blocks of four come out as 4, 4 and 2, then as
    // empty views.
    const std::string_view block = text_.substr(0, size_);
    text_.remove_prefix(block.size());
    return block;
  }

 private:
  std::string_view text_;
  size_t size_;
};

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The range is 1 to 16, for example 35 % 16 + 1 = 4. A size of zero would yield empty blocks
  // without ever consuming the text.
  const size_t block = 1 + data[0] % 16;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  Recorder theirs, ours;
  const bool accepted = json::sax_parse(text, &theirs);
  Blocks blocks(text, block);
  const kavel::JsonSaxOutcome outcome = kavel::read_json_sax(blocks, ours);
  check((outcome == kavel::JsonSaxOutcome::read) == accepted, "the readers disagree on whether the text is JSON");
  // Compared after a refusal too, so both readers must have got equally far before the fault.
  check(ours.events == theirs.events, "the readers made different calls");
  return 0;
}
