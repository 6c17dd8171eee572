/*
 * Loads font files, edits one table of a font in memory and records log lines for tests. A
 * LogCapture routes the logger into a process-wide buffer while it lives, so two alive at once
 * would share their lines.
 */
#include "font/test_fonts.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/global.h"
#include "platform/log.h"

namespace halvane::font::testing {
namespace {
std::mutex captured_mutex;
std::vector<std::string> captured;
void capture(int, const char* text) {
  std::lock_guard lock(captured_mutex);
  captured.emplace_back(text);
}
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
}  // namespace

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(size_t(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  return bytes;
}

// Searches the table directory: 16-byte records after a 12-byte header, with the tag at 0, the
// offset at 8 and the length at 12. Record 2 starts at 12 + 32 = 44. The record's checksum is left
// as it was.
bool editTable(std::vector<uint8_t>& font, const char tag[4], void (*edit)(uint8_t*, size_t)) {
  if (font.size() < 12) return false;
  const size_t count = size_t(font[4]) << 8 | font[5];
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* record = &font[12 + 16 * i];
    if (std::memcmp(record, tag, 4) != 0) continue;
    const uint32_t offset = be32(record + 8), length = be32(record + 12);
    if (size_t(offset) + length > font.size()) return false;
    edit(&font[offset], length);
    return true;
  }
  return false;
}

// Lines from an earlier capture are dropped first, and the writer is in place before the sinks are
// switched to it.
LogCapture::LogCapture() {
  clear();
  log::set_syslog_writer(capture);
  global::state.log_sinks = log::Sinks{.stderr = false, .syslog = true};
}

// Puts the sinks back to their defaults, not to what they were before the capture.
LogCapture::~LogCapture() {
  global::state.log_sinks = log::Sinks{};
  log::set_syslog_writer(nullptr);
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(captured_mutex);
  return captured;
}

// Matches a whole line, not a part of one.
bool LogCapture::has(const std::string& line) const {
  auto all = lines();
  return std::find(all.begin(), all.end(), line) != all.end();
}

void LogCapture::clear() {
  std::lock_guard lock(captured_mutex);
  captured.clear();
}

}  // namespace halvane::font::testing
