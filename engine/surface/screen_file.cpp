/*
 * Formats part of a terminal into a new file in a randomly named folder, then hands the file's
 * path to the host to copy, type or open. ScreenFiles::write creates folder and file first, and
 * holds the terminal mutex only while it chooses the range and runs the formatter, whose output
 * reaches the descriptor through FileWriter. The host is called after unlocking, once the last
 * buffer is flushed. A folder enters folders_ only when that action succeeds; until then write
 * deletes it on return, and afterwards the destructor does.
 */
#include "surface/screen_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/log.h"
#include "platform/temp_dir.h"
#include "terminal/formatter.h"
#include "terminal/selection.h"
#include "terminal/terminal.h"

namespace halvane::surface {
namespace {

using terminal::PageList;
using terminal::Point;
using terminal::Selection;

constexpr size_t kBaseDirMax = 1023;
constexpr size_t kFileNameMax = 1024;
constexpr size_t kWriteBuffer = 4096;

Error error_from_errno(int code) {
  switch (code) {
    case EACCES:
    case EPERM:
      return Error::AccessDenied;
    case ENOENT:
      return Error::FileNotFound;
    case ENAMETOOLONG:
      return Error::NameTooLong;
    case ENOSPC:
    case EDQUOT:
      return Error::NoSpaceLeft;
    case ENOMEM:
      return Error::SystemResources;
    default:
      return Error::Unexpected;
  }
}

// 16 random bytes in the URL-safe Base64 alphabet, no padding: 22 characters.
Result<std::string> random_folder_name() {
  unsigned char bytes[16];
  size_t filled = 0;
  // A call may be interrupted or return fewer bytes than asked, so it repeats until all 16 are in.
  while (filled < sizeof bytes) {
    const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error_from_errno(errno);
    filled += static_cast<size_t>(n);
  }
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string name;
  uint32_t bits = 0;
  int count = 0;
  for (unsigned char byte : bytes) {
    // Bytes enter at the low end and leave six bits at a time; count is the number of bits still
    // unused, at most 12. Older bits above them are masked off or shifted out.
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 6) {
      count -= 6;
      name += kAlphabet[(bits >> count) & 0x3F];
    }
  }
  // 128 bits make 21 full groups with 2 bits over, which are shifted left by 4 to form the 22nd
  // character.
  if (count > 0) name += kAlphabet[(bits << (6 - count)) & 0x3F];
  return name;
}

// A file descriptor closed on every way out.
struct Fd {
  int fd = -1;
  explicit Fd(int value = -1) : fd(value) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// The formatter's output, written to the file a buffer at a time.
class FileWriter : public terminal::formatter::Writer {
 public:
  // The descriptor is borrowed, and nothing is flushed on destruction, so flush must follow the
  // last write.
  explicit FileWriter(int fd) : fd_(fd) { buffer_.reserve(kWriteBuffer); }

  // A failed write stops the formatter; the cause is kept for the caller.
  terminal::Status write(std::string_view bytes) override {
    // Flushing before an overflow keeps the bytes in order: with 4000 held and 200 coming, the
    // 4000 go out and the 200 are buffered. A piece of 4096 or more bypasses the buffer, which is
    // empty by then.
    if (status_ && buffer_.size() + bytes.size() > kWriteBuffer) status_ = flush();
    if (status_) {
      if (bytes.size() >= kWriteBuffer) {
        status_ = write_all(bytes);
      } else {
        buffer_.append(bytes);
      }
    }
    if (!status_) return terminal::Error::OutOfSpace;
    return {};
  }

  Status flush() {
    // The first failure sticks: later calls return it without writing, so the file never continues
    // after a gap.
    if (!status_) return status_;
    status_ = write_all(buffer_);
    buffer_.clear();
    return status_;
  }

  Status failure() const { return status_; }

 private:
  Status write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return error_from_errno(errno);
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

  int fd_;
  std::string buffer_;
  Status status_;
};

// The range of the active screen to write; none when there is nothing.
std::optional<Selection> choose_range(terminal::Terminal& terminal, ScreenFileLocation location) {
  terminal::Screen& screen = terminal.screen();
  const PageList& pages = screen.page_list;
  switch (location) {
    case ScreenFileLocation::screen: {
      const auto bottom_right = pages.get_bottom_right(Point::Tag::screen);
      if (!bottom_right) return std::nullopt;
      return Selection::untracked(pages.get_top_left(Point::Tag::screen), *bottom_right);
    }
    case ScreenFileLocation::history: {
      if (terminal.screens.active_key == terminal::ScreenKey::alternate) return std::nullopt;
      const PageList::Pin first = pages.get_top_left(Point::Tag::screen);
      const PageList::Pin active_top = pages.get_top_left(Point::Tag::active);
      // Scrollback ends on the row above the active area; equal pins mean there is no such row.
      // With five lines on a 20 by 3 screen the active area starts at the third, so the range ends
      // at column 19 of the second.
      if (first == active_top) return std::nullopt;
      auto last = active_top.up(1);
      if (!last) return std::nullopt;
      last->x = static_cast<uint16_t>(pages.cols - 1);
      return Selection::untracked(first, *last);
    }
    case ScreenFileLocation::selection: {
      const Selection* current = screen.current_selection();
      if (!current) return std::nullopt;
      return *current;
    }
  }
  return std::nullopt;
}

terminal::formatter::Emit emit_of(ScreenFileFormat format) {
  switch (format) {
    case ScreenFileFormat::vt:
      return terminal::formatter::Emit::vt;
    case ScreenFileFormat::html:
      return terminal::formatter::Emit::html;
    case ScreenFileFormat::plain:
      break;
  }
  return terminal::formatter::Emit::plain;
}

const char* location_name(ScreenFileLocation location) {
  switch (location) {
    case ScreenFileLocation::history:
      return "history";
    case ScreenFileLocation::selection:
      return "selection";
    case ScreenFileLocation::screen:
      break;
  }
  return "screen";
}

// Deletes a folder of ours with everything in it; a failure is logged.
void delete_folder(const std::string& parent, const std::string& name) {
  os::TempDir dir;
  dir.parent_path = parent;
  dir.name = name;
  // The parent is reopened by path because the descriptor write used is closed by the time the
  // destructor of ScreenFiles runs.
  dir.parent_fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir.parent_fd < 0) {
    log::err("tempdir", "error deleting temp dir err=error.%s", error_name(error_from_errno(errno)));
    return;
  }
  dir.deinit();
}

Status act(ScreenFileAction action, ScreenFileFormat format, const std::string& path, ScreenFileHost& host) {
  switch (action) {
    case ScreenFileAction::copy: {
      // The item only views the path, which lives until write returns, so a host that needs it
      // longer must copy it.
      const ClipboardItem item{"text/plain", path};
      return host.write_clipboard(std::span<const ClipboardItem>(&item, 1));
    }
    case ScreenFileAction::paste: return host.queue_write(path);
    case ScreenFileAction::open:
      return host.open_url({path, format == ScreenFileFormat::html ? kOpenKindHtml : kOpenKindText});
  }
  return Error::InvalidArgument;
}

}  // namespace

Result<std::string> screen_file_base_dir() {
  const char* value = getenv("TMPDIR");
  // A variable set to an empty value counts as unset.
  if (!value || !*value) value = getenv("TMP");
  std::string base = value && *value ? value : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // Measured after trimming, so 1023 bytes pass and 1024 fail. A base of "/" keeps its slash,
  // since trimming stops at one character.
  if (base.size() > kBaseDirMax) return Error::NameTooLong;
  return base;
}

ScreenFiles::~ScreenFiles() {
  for (const std::string& folder : folders_) {
    // The folder name holds no slash, so the last one splits parent from name. At position 0 the
    // parent is the root: "/abc" gives "/" and "abc".
    const size_t slash = folder.rfind('/');
    delete_folder(slash == 0 ? "/" : folder.substr(0, slash), folder.substr(slash + 1));
  }
}

Status ScreenFiles::write(terminal::Terminal& terminal, std::mutex& mutex, ScreenFileLocation location,
                          ScreenFileAction action, ScreenFileFormat format, ScreenFileHost& host) {
  auto base = screen_file_base_dir();
  if (!base) return base.error();
  Fd parent(open(base->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.fd < 0) return error_from_errno(errno);

  // A fresh folder only we can enter: the screen may hold secrets.
  std::string name;
  for (;;) {
    auto drawn = random_folder_name();
    if (!drawn) return drawn.error();
    if (mkdirat(parent.fd, drawn->c_str(), 0700) == 0) {
      name = std::move(*drawn);
      break;
    }
    // A name already taken is never reused; only that error draws another.
    if (errno != EEXIST) return error_from_errno(errno);
  }
  // The root becomes empty here so that joining gives "/name" and not "//name".
  const std::string parent_path = *base == "/" ? std::string() : *base;
  bool keep = false;
  // Declared once the folder exists and before the descriptors below, so on return those close
  // first and the folder goes last. It refers to keep, so the value at return decides.
  struct Cleanup {
    const std::string& parent;
    const std::string& name;
    const bool& keep;
    ~Cleanup() {
      if (!keep) delete_folder(parent.empty() ? "/" : parent, name);
    }
  } cleanup{parent_path, name, keep};

  Fd dir(openat(parent.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.fd < 0) return error_from_errno(errno);

  const std::string file_name =
      std::string(location_name(location)) + "." + (format == ScreenFileFormat::html ? "html" : "txt");
  if (file_name.size() >= kFileNameMax) return Error::NoSpaceLeft;
  Fd file(openat(dir.fd, file_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.fd < 0) return error_from_errno(errno);

  FileWriter writer(file.fd);
  {
    // One lock covers both choosing and formatting, because the range's pins and the palette
    // pointer refer to terminal data that must not change in between.
    std::lock_guard lock(mutex);
    const std::optional<Selection> range = choose_range(terminal, location);
    if (!range) return {};  // nothing to write: the folder goes, no action

    const terminal::Screen& screen = terminal.screen();
    terminal::formatter::Options options;
    options.emit = emit_of(format);
    options.palette = &terminal.colors.palette.current;
    options.foreground = terminal.colors.foreground.get();
    options.background = terminal.colors.background.get();
    terminal::formatter::ScreenFormatter formatter(screen, options);
    // A selection made backwards is written top to bottom.
    formatter.selection = Selection::untracked(range->top_left(screen), range->bottom_right(screen), range->rectangle);
    if (terminal::Status formatted = formatter.format(writer); !formatted) {
      // A true failure() means the writer is fine, so the formatter stopped by itself and
      // OutOfMemory is reported; otherwise the writer's own cause is returned.
      return writer.failure() ? Error::OutOfMemory : writer.failure();
    }
  }
  if (Status flushed = writer.flush(); !flushed) return flushed;

  const std::string written = parent_path + "/" + name + "/" + file_name;
  char resolved[PATH_MAX];
  // Links in the base are resolved for the host's path, while folders_ keeps the unresolved form.
  if (!realpath(written.c_str(), resolved)) return error_from_errno(errno);
  if (Status done = act(action, format, resolved, host); !done) return done;

  keep = true;
  folders_.push_back(parent_path + "/" + name);
  return {};
}

}  // namespace halvane::surface
