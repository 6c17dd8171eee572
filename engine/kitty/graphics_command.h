#pragma once
// A parsed kitty graphics command (the body of an APC string after its "G")
// and the response sent back for it.

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kitty/error.h"

namespace halvane::kitty {

enum class Format : uint8_t { rgb = 24, rgba = 32, png = 100 };
enum class Medium : uint8_t { direct, file, temporary_file, shared_memory };
enum class Compression : uint8_t { none, zlib_deflate };

struct Transmission {
  Format format = Format::rgba;
  Medium medium = Medium::direct;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t size = 0;
  uint32_t offset = 0;
  uint32_t image_id = 0;
  uint32_t image_number = 0;
  uint32_t placement_id = 0;
  Compression compression = Compression::none;
  bool more_chunks = false;
};

struct Display {
  enum class CursorMovement : uint8_t { after = 0, none = 1 };
  uint32_t image_id = 0;
  uint32_t image_number = 0;
  uint32_t placement_id = 0;
  uint32_t source_x = 0;
  uint32_t source_y = 0;
  uint32_t source_width = 0;
  uint32_t source_height = 0;
  uint32_t x_offset = 0;
  uint32_t y_offset = 0;
  uint32_t columns = 0;
  uint32_t rows = 0;
  CursorMovement cursor_movement = CursorMovement::after;
  bool virtual_placement = false;
  int32_t z = 0;
  uint32_t parent_id = 0;
  uint32_t parent_placement_id = 0;
  int32_t horizontal_offset = 0;
  int32_t vertical_offset = 0;
};

struct Delete {
  enum class Selector : uint8_t { all, id, number, cursor, frames, cell, cell_z, range, column, row, z };
  Selector selector = Selector::all;
  bool delete_data = false;
  uint32_t image_id = 0;
  uint32_t image_number = 0;
  uint32_t placement_id = 0;
  uint32_t x = 0;
  uint32_t y = 0;
  int32_t z = 0;
};

struct Command {
  enum class Action : uint8_t {
    transmit,
    transmit_and_display,
    query,
    display,
    delete_,
    animation_frame,
    animation_control,
    animation_composition,
  };
  Action action = Action::transmit;
  // Filled for the actions that carry them.
  Transmission transmission;
  Display display;
  Delete del;
  uint8_t quiet = 0;
  std::vector<uint8_t> data;
};

// One kitty APC body, fed byte by byte; payload bytes are kept base64-encoded
// until completion, under a cap.
class Parser {
 public:
  static constexpr size_t kDefaultMaxBytes = 0x4100000;

  explicit Parser(size_t max_bytes = kDefaultMaxBytes) : max_bytes_(max_bytes) {}

  Status feed(uint8_t byte);
  // Same as feeding each byte; payload runs are appended at once.
  Status feed(std::span<const uint8_t> bytes);
  Result<Command> complete();

 private:
  enum class State : uint8_t { control_key, control_key_ignore, control_value, control_value_ignore, data };
  Status finish_value();
  bool has(uint8_t key) const { return present_[key]; }
  uint32_t get(uint8_t key) const { return values_[key]; }

  std::array<uint32_t, 256> values_{};
  std::bitset<256> present_;
  std::array<uint8_t, 11> text_{};
  uint8_t text_len_ = 0;
  uint8_t key_ = 0;
  State state_ = State::control_key;
  std::vector<uint8_t> payload_;
  size_t max_bytes_;
};

struct Response {
  std::string message;
  uint32_t image_id = 0;
  uint32_t image_number = 0;
  uint32_t placement_id = 0;

  bool ok() const { return message == "OK"; }
  // Appends the wire form; nothing when neither an id nor a number is set.
  void encode(std::string& out) const;
};

// The response text for a loading error.
const char* error_response(Error error);

}  // namespace halvane::kitty
