#pragma once
// JSON text without a JSON value in between: strings written straight into an
// answer, and a string member of a request read where it lies, decoded as it
// is consumed. Large documents (backups) travel this way without copies.

#include <cstddef>
#include <iterator>
#include <streambuf>
#include <string>
#include <string_view>

#include "common/json_escape.h"
#include "db/json_sax_reader.h"

namespace kavel {

// Appends `text` as a quoted JSON string, escaped as the JSON writer does
// (UTF-8 kept as it is, control characters escaped). Text that is not valid
// UTF-8 goes through that writer: refused (its type_error) or replaced.
enum class InvalidUtf8 { refuse, replace };
void append_json_string(std::string& out, std::string_view text, InvalidUtf8 invalid = InvalidUtf8::refuse);

// The content of a JSON string (between its quotes, escapes still in place,
// already checked to be valid), read through an iterator that yields the
// bytes the string stands for.
class JsonStringView {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    iterator() = default;
    iterator(const char* at, const char* end) : at_(at), end_(end) { load(); }
    char operator*() const { return unit_[index_]; }
    iterator& operator++() {
      if (++index_ == length_) {
        at_ = next_;
        index_ = 0;
        load();
      }
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_ && index_ == other.index_; }

   private:
    void load();  // decodes the unit at at_ into unit_
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    const char* next_ = nullptr;
    char unit_[4] = {};
    unsigned char length_ = 0;
    unsigned char index_ = 0;
  };

  JsonStringView() = default;
  explicit JsonStringView(std::string_view escaped) : escaped_(escaped) {}
  iterator begin() const { return {escaped_.data(), escaped_.data() + escaped_.size()}; }
  iterator end() const {
    const char* e = escaped_.data() + escaped_.size();
    return {e, e};
  }
  std::string_view escaped() const { return escaped_; }
  std::string decoded() const { return std::string(begin(), end()); }

 private:
  std::string_view escaped_;
};

// The bytes a JsonStringView stands for, as a stream buffer decoded a block
// at a time: a reader that takes a stream (the JSON reader) goes through a
// large document at the speed of a plain buffer, without a copy of it whole.
class JsonStringBuffer : public std::streambuf, public JsonBlocks {
 public:
  explicit JsonStringBuffer(const JsonStringView& view);

  // The next block of decoded bytes; empty at the end. Read either as a
  // stream or block by block, not both.
  std::string_view next_block() override;

 protected:
  int_type underflow() override;

 private:
  const char* at_;
  const char* end_;
  char block_[64 * 1024];
};

// The member `key` of the JSON object that `text` holds, found by reading the
// text once without building values (of two equal keys the later counts).
struct MemberLookup {
  enum class Status {
    invalid,     // `text` is not valid JSON (or nests deeper than the limit)
    not_object,  // valid JSON, but not an object
    missing,     // an object without the member
    not_string,  // the member's value is not a string: `value_text` holds it
    found,       // `value` is the string
  };
  Status status = Status::invalid;
  JsonStringView value;
  std::string_view value_text;
};
MemberLookup find_string_member(std::string_view text, std::string_view key, size_t max_depth);

}  // namespace kavel
