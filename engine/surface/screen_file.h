// Part of a terminal dumped into a new file of a private folder, whose path
// is then copied, typed into the terminal or opened. The folders live until
// their owner (the surface) is destroyed.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "surface/url_open.h"
#include "terminal/terminal_types.h"

namespace halvane::surface {

enum class ScreenFileLocation : uint8_t { screen = 0, history = 1, selection = 2 };
enum class ScreenFileAction : uint8_t { copy = 0, paste = 1, open = 2 };
enum class ScreenFileFormat : uint8_t { plain = 0, vt = 1, html = 2 };

struct ClipboardItem {
  std::string_view mime;
  std::string_view data;
};

// What the surface does with a written file's path.
class ScreenFileHost {
 public:
  virtual ~ScreenFileHost() = default;
  // The host's write_clipboard on the standard clipboard, without confirmation.
  virtual Status write_clipboard(std::span<const ClipboardItem> items) = 0;
  // Bytes for the child through the I/O mailbox; dropped when read-only.
  virtual Status queue_write(std::string_view bytes) = 0;
  virtual Status open_url(const OpenUrlRequest& request) = 0;
};

// The folder screen files go below: TMPDIR, else TMP, else "/tmp", without
// trailing slashes. NameTooLong past 1023 bytes.
Result<std::string> screen_file_base_dir();

class ScreenFiles {
 public:
  ScreenFiles() = default;
  ScreenFiles(const ScreenFiles&) = delete;
  ScreenFiles& operator=(const ScreenFiles&) = delete;
  // The files' use ends with their surface: every folder written is deleted.
  ~ScreenFiles();

  // Writes the location of the active screen in the format into a new file
  // (mode 0600, in a new folder of mode 0700) and acts on its path. Nothing
  // to write (no scrollback, no selection) is no error and does nothing.
  // Takes `mutex` (the terminal mutex) while it reads the terminal.
  Status write(terminal::Terminal& terminal, std::mutex& mutex, ScreenFileLocation location,
               ScreenFileAction action, ScreenFileFormat format, ScreenFileHost& host);

  // The folders written so far, absolute.
  const std::vector<std::string>& folders() const { return folders_; }

 private:
  std::vector<std::string> folders_;
};

}  // namespace halvane::surface
