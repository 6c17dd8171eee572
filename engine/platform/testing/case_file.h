// Case files: tables of behaviour tests kept as text and read when the tests
// run, so that adding a case needs no rebuild. A file holds cases apart by
// blank lines; each line of a case is "key: value", a key with nothing after
// its colon may be followed by picture rows (lines between two bars), and a
// line starting with # is a comment. The keys a case takes are its runner's.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::testing {

struct CaseField {
  std::string key;
  std::string value;              // escapes read
  std::vector<std::string> rows;  // picture rows without their bars, escapes read
  int line = 0;
};

struct CaseBlock {
  std::string file;  // its path
  int line = 0;      // of its first field
  std::string id;    // the file's stem and the line, usable as a test name
  std::vector<CaseField> fields;
  std::string error;  // why the block could not be read; its fields may be partial

  // The field of `key`, or null; a key given twice is an error the runner reports.
  const CaseField* find(std::string_view key) const;
};

// Every block of the files ending in .txt in `dir`, the files in name order.
// Without any, one block whose error says so, so that a missing folder fails.
std::vector<CaseBlock> read_case_files(const std::string& dir);

// The text with its escapes read: \e ESC, \r \n \t, \\, \xHH a byte, \u{H..}
// a code point in UTF-8, \(N*TEXT) TEXT N times (a ) inside TEXT written
// \)). False with `error` set for a malformed escape.
bool read_escapes(std::string_view text, std::string& out, std::string& error);

// Bytes written back in that notation, for failure messages.
std::string show_bytes(std::string_view bytes);

// A block as a test parameter prints as its place in the file.
void PrintTo(const CaseBlock& block, std::ostream* out);

}  // namespace halvane::testing
