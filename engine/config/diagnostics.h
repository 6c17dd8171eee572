// Configuration problems found while loading: where, which key, what.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halvane::config {

struct Diagnostic {
  enum class Location : uint8_t { none, cli, file };
  Location location = Location::none;
  uint64_t argument = 0;  // argument position, for Location::cli
  std::string path;       // for Location::file
  uint64_t line = 0;      // for Location::file
  std::string key;
  std::string message;
  bool operator==(const Diagnostic&) const = default;
};

struct DiagnosticList {
  std::vector<Diagnostic> items;
  bool empty() const { return items.empty(); }
  size_t size() const { return items.size(); }
  bool operator==(const DiagnosticList&) const = default;
};

}  // namespace halvane::config
