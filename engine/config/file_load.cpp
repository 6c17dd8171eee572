/*
 * Loads configuration text into a Config, line by line. A file is vetted by open_config and split
 * by load_fd; apply_line then turns each line into a command-line style argument, records it as a
 * replay step and applies it. Once a file that is not a theme ends, expand_paths resolves its
 * relative paths against that file's folder, which has to happen before the next file is read.
 * Themes take the same route but may set only the keys theme_may_set admits. load_default_files
 * runs the standard locations in a fixed order and writes a commented template when none of them
 * holds a file.
 */
#include "config/file_load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "config/args.h"
#include "platform/global.h"
#include "platform/log.h"
#include "platform/os_dirs.h"
#include "platform/path_join.h"

namespace halvane::config {

// The error name log lines and diagnostics show for an errno value.
const char* errno_name(int err) {
  switch (err) {
    case EACCES: case EPERM: return "AccessDenied";
    case ENOENT: return "FileNotFound";
    case ENOTDIR: return "NotDir";
    case ELOOP: return "SymLinkLoop";
    case ENAMETOOLONG: return "NameTooLong";
    case EIO: return "InputOutput";
    // Other codes share one name, so the errno number itself does not reach the log.
    default: return "Unexpected";
  }
}

namespace {

// A missing file is kept apart from other failures because load_optional_file passes it over
// without a log line.
enum class OpenError { none, not_found, open_failed, not_a_file, empty };

const char* open_error_name(OpenError e) {
  switch (e) {
    case OpenError::none: return "None";
    case OpenError::not_found: return "FileNotFound";
    case OpenError::open_failed: return "FileOpenFailed";
    case OpenError::not_a_file: return "NotAFile";
    case OpenError::empty: return "FileIsEmpty";
  }
  return "Unknown";
}

// Opens a non-empty regular file for reading; -1 and the reason otherwise.
int open_config(const std::string& path, OpenError& error) {
  // O_CLOEXEC keeps the descriptor from leaking into programs started while the file is being
  // read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Only ENOENT counts as missing. A path component that is not a directory gives ENOTDIR and is
    // reported as a failed open.
    if (errno == ENOENT) {
      error = OpenError::not_found;
    } else {
      log::warn("config", "unexpected file open error path=%s err=error.%s", path.c_str(), errno_name(errno));
      error = OpenError::open_failed;
    }
    return -1;
  }
  struct stat st;
  // The check is made on the open descriptor, not the path, so it describes the very file that
  // will be read even if the path is replaced meanwhile.
  if (fstat(fd, &st) != 0) {
    // Logged before the close, which could overwrite errno.
    log::warn("config", "error getting file stat path=%s err=error.%s", path.c_str(), errno_name(errno));
    ::close(fd);
    error = OpenError::open_failed;
    return -1;
  }
  // A directory can be opened read-only, so it gets this far and is turned away here.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    error = OpenError::not_a_file;
    return -1;
  }
  if (st.st_size == 0) {
    ::close(fd);
    error = OpenError::empty;
    return -1;
  }
  // Regular files never block; clear the flag that kept a FIFO's open from hanging.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  error = OpenError::none;
  // The caller now owns the descriptor and has to close it.
  return fd;
}

// Returns a view into the caller's text. Dropping '\r' makes files with CRLF line ends read like
// those with plain line feeds.
std::string_view trim_line(std::string_view line) {
  auto strip = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!line.empty() && strip(line.front())) line.remove_prefix(1);
  while (!line.empty() && strip(line.back())) line.remove_suffix(1);
  return line;
}

// One line as an argument: "--key=value" or "--line"; nothing for blank and
// comment lines.
std::optional<std::string> line_argument(std::string_view raw) {
  std::string_view line = trim_line(raw);
  // Tested after trimming, so an indented '#' also starts a comment.
  if (line.empty() || line[0] == '#') return std::nullopt;
  // The first '=' splits the line, so a value may contain more of them: "a = b=c" becomes
  // "--a=b=c".
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return "--" + std::string(line);
  std::string_view key = trim_blanks(line.substr(0, eq));
  std::string_view value = trim_blanks(line.substr(eq + 1));
  // Removes one enclosing pair of quotes, after the trimming, so that quotes can protect outer
  // blanks: key = " x " gives "--key= x ". The size test leaves a lone quote mark as it is.
  // Escapes are not interpreted here.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return "--" + std::string(key) + "=" + std::string(value);
}

// Takes one raw line without its line feed. The path and line number are only used to say where a
// problem was found.
void apply_line(Config& config, std::string_view raw, const std::string& path, uint64_t line_number, bool theme) {
  auto arg = line_argument(raw);
  if (!arg) return;
  // The theme check comes before the step is recorded, so a refused line leaves a diagnostic but
  // no replay step.
  if (theme) {
    std::string_view key = std::string_view(*arg).substr(2);
    // Without an '=' find returns npos and the whole text is the key; "--font-size=12" gives
    // "font-size".
    key = key.substr(0, key.find('='));
    if (!theme_may_set(key)) {
      Diagnostic d{Diagnostic::Location::file, 0, path, line_number, std::string(key),
                   "not set: a theme may only set colours, fonts and other appearance keys"};
      config._diagnostics.items.push_back(std::move(d));
      return;
    }
  }
  // The step is recorded before the argument is applied and whatever the outcome, since the result
  // of apply_argument is discarded below.
  ReplayStep step;
  step.arg = *arg;
  config._replay_steps.push_back(std::move(step));
  (void)apply_argument(config, *arg, {Diagnostic::Location::file, 0, path, line_number});
}

// Reports a line over the limit; the caller then stops reading. Lines applied before it stay in
// effect.
void too_long(Config& config, const std::string& path, uint64_t line_number) {
  log::warn("cli", "cannot read from \"%s\": error.WriteFailed", path.c_str());
  Diagnostic d;
  d.location = Diagnostic::Location::file;
  d.path = path;
  d.line = line_number;
  d.message = "line longer than " + std::to_string(kMaxLineLength) + " bytes, the rest of the file is not read";
  config._diagnostics.items.push_back(std::move(d));
}

// Works on the text alone: "/home/u/config" gives "/home/u", "/config" gives "/", and a bare
// "config" gives an empty string, which callers turn into a null base.
std::string parent_dir(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

// Reads lines from an open file with a bounded buffer, so a huge file or a
// file without line feeds costs no more than one line of memory.
void load_fd(Config& config, int fd, const std::string& path, bool theme) {
  log::info(nullptr, "reading configuration file path=%s", path.c_str());
  // Holds the unfinished line between reads, since a line may span two or more chunks.
  std::string line;
  // Counts completed lines, so the line being collected is number line_number + 1.
  uint64_t line_number = 0;
  bool first_chunk = true;
  bool overlong = false;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so it is simply tried again.
      if (errno == EINTR) continue;
      // Lines already applied remain, the partial one is dropped, and path expansion below still
      // runs for what was read.
      log::warn("cli", "cannot read from \"%s\": error.ReadFailed", path.c_str());
      break;
    }
    if (n == 0) {
      if (!line.empty()) apply_line(config, line, path, line_number + 1, theme);
      break;
    }
    std::string_view chunk(buf, size_t(n));
    // A byte order mark can only stand at the start of the file, so later chunks are not searched
    // for one.
    if (first_chunk && !theme) {
      first_chunk = false;
      if (chunk.starts_with("\xEF\xBB\xBF")) {
        log::info("config", "skipping UTF-8 byte order mark");
        chunk.remove_prefix(3);
      }
    }
    while (!chunk.empty()) {
      size_t lf = chunk.find('\n');
      // With no line feed left, lf is npos and the piece is the whole rest of the chunk.
      std::string_view piece = chunk.substr(0, lf);
      // Checked before appending, so the buffer does not grow past the limit. A line of exactly
      // kMaxLineLength bytes is still accepted.
      if (line.size() + piece.size() > kMaxLineLength) {
        too_long(config, path, line_number + 1);
        // The break below leaves only the inner loop; this flag ends the outer one too.
        overlong = true;
        break;
      }
      line.append(piece);
      if (lf == std::string_view::npos) break;
      chunk.remove_prefix(lf + 1);
      line_number++;
      apply_line(config, line, path, line_number, theme);
      line.clear();
    }
    if (overlong) break;
  }
  // A theme ends here, with no path expansion and no expand step recorded.
  if (theme) return;
  std::string base = parent_dir(path);
  expand_paths(config, base.empty() ? nullptr : &base);
}

// Makes one path absolute in place. Empty and absolute paths are left alone, so a path resolved
// for one file is not resolved again against the folder of a later one.
void expand_one(Path& value, const std::string* base, DiagnosticList& diagnostics) {
  std::string& text = value.path;
  if (text.empty() || text[0] == '/') return;
  auto fail = [&](const std::string& message) {
    Diagnostic d;
    d.message = message;
    diagnostics.items.push_back(std::move(d));
    // Resets the path to an empty required one, so no half-resolved value remains. This also
    // clears text, which refers into value; the message therefore has to be built before the call.
    value = Path{Path::Tag::required, {}};
  };
  // Only "~/" means the home directory. "~name/x" is handled as an ordinary relative path.
  if (text.size() >= 2 && text.starts_with("~/")) {
    auto home = os::home_dir();
    if (!home.ok() || !home.value()) {
      fail("error expanding home directory for path " + text + ": error.HomeDetectionFailed");
      return;
    }
    // Dropping just the '~' keeps the slash: "~/x" with home "/home/u" becomes "/home/u/x".
    std::string result = *home.value() + text.substr(1);
    if (result.size() > 1024) {
      fail("error expanding home directory for path " + text + ": error.BufferTooSmall");
      return;
    }
    text = result;
    return;
  }
  // Without a base folder a relative path stays as written, though "~/" has already been handled
  // above.
  if (!base) return;
  std::string joined = join_path({*base, text});
  char resolved[PATH_MAX];
  // For an existing file realpath also resolves symbolic links; the buffer has the PATH_MAX bytes
  // it may fill.
  if (realpath(joined.c_str(), resolved)) {
    text = resolved;
  } else if (errno == ENOENT) {
    // A path that does not exist yet is kept and only tidied as text, without looking at links:
    // "/a/b/../c" becomes "/a/c".
    text = std::filesystem::path(joined).lexically_normal().string();
  } else {
    fail("error resolving file path " + text + ": error." + errno_name(errno));
  }
}

}  // namespace

// Leaves the descriptor open; closing it is up to the caller.
void load_theme_fd(Config& config, int fd, const std::string& path) { load_fd(config, fd, path, true); }

// An allowlist: a key that matches neither table is refused, so a new option stays closed to
// themes until it is added. The exception is a new key under a listed prefix, which is admitted at
// once and needs a look here if it does more than change appearance.
bool theme_may_set(std::string_view key) {
  // Keys that only change how the terminal looks; nothing that runs a program,
  // sends input, reads other files or binds keys.
  static constexpr std::string_view kPrefixes[] = {"font-", "adjust-", "selection-", "search-", "window-padding-",
                                                    "window-titlebar-", "unfocused-split-"};
  // Exact names. Near misses of the prefixes need their own entry: "window-title-font-family" does
  // not start with "window-titlebar-".
  static constexpr std::string_view kKeys[] = {
      "background", "foreground", "background-opacity", "background-opacity-cells", "background-blur",
      "background-image-opacity", "background-image-position", "background-image-fit", "background-image-repeat",
      "minimum-contrast", "palette", "palette-generate", "palette-harmonious", "cursor-color", "cursor-opacity",
      "cursor-style", "cursor-style-blink", "cursor-text", "split-divider-color", "bold-color", "faint-opacity",
      "alpha-blending", "grapheme-width-method", "freetype-load-flags", "window-theme", "window-colorspace",
      "window-title-font-family", "macos-icon-mark-color", "macos-icon-screen-color", "macos-titlebar-style",
      "gtk-toolbar-style", "gtk-titlebar-style", "gtk-wide-tabs", "clipboard-codepoint-map"};
  if (key == "font-codepoint-map") return true;
  // The first matching prefix decides. The two selection keys named here are about behaviour, not
  // looks, and are refused although "selection-" matches.
  for (auto p : kPrefixes)
    if (key.starts_with(p)) return key != "selection-clear-on-typing" && key != "selection-clear-on-copy";
  for (auto k : kKeys)
    if (key == k) return true;
  return false;
}

// Call this after a source's lines are applied and before the next source starts, or relative
// paths would be resolved against the wrong folder. A null base expands only "~/" paths.
void expand_paths(Config& config, const std::string* base) {
  ReplayStep step;
  step.kind = ReplayStep::Kind::expand;
  if (base) step.path = *base;
  // The expansion is recorded among the line steps, at the point where it happened, even when
  // there is no base or nothing to expand.
  config._replay_steps.push_back(std::move(step));
  auto& diags = config._diagnostics;
  if (config.background_image) expand_one(*config.background_image, base, diags);
  for (auto& p : config.config_file.list) expand_one(p, base, diags);
  for (auto& p : config.custom_shader.list) expand_one(p, base, diags);
  if (config.bell_audio_path) expand_one(*config.bell_audio_path, base, diags);
  for (auto& p : config.gtk_custom_css.list) expand_one(p, base, diags);
}

// Does for text in memory what load_fd does for an open file, without theme limits or byte order
// mark handling. The path serves for diagnostics and as the source of the base folder; nothing is
// opened. Empty text applies no lines but still records an expand step.
void load_text(Config& config, std::string_view text, const std::string& path) {
  uint64_t line_number = 0;
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    line_number++;
    if (line.size() > kMaxLineLength) {
      too_long(config, path, line_number);
      break;
    }
    apply_line(config, line, path, line_number, false);
    if (lf == std::string_view::npos) break;
    // A final line feed leaves the text empty and ends the loop, so "a=1\n" counts as one line,
    // not two.
    text.remove_prefix(lf + 1);
  }
  std::string base = parent_dir(path);
  expand_paths(config, base.empty() ? nullptr : &base);
}

// Only a missing file yields not_found. A directory yields loaded and an empty or unreadable file
// yields error, so callers can treat both as something present at that path.
LoadResult load_optional_file(Config& config, const std::string& path) {
  OpenError error;
  int fd = open_config(path, error);
  if (error == OpenError::not_found) return LoadResult::not_found;
  if (error == OpenError::not_a_file) {
    log::warn("config", "config-file %s: not reading because it is not a file", path.c_str());
    return LoadResult::loaded;
  }
  if (fd < 0) {
    log::warn(nullptr, "error reading optional config file, not loading err=error.%s path=%s", open_error_name(error),
              path.c_str());
    return LoadResult::error;
  }
  // load_fd does not close the descriptor, so it is closed here.
  load_fd(config, fd, path, false);
  ::close(fd);
  return LoadResult::loaded;
}

// Picks "config.halvane" if it opens as a non-empty regular file, else "config" under the same
// condition. If neither does, the answer is "config.halvane" again, whether or not it exists.
Result<std::string> preferred_data_path() {
  auto preferred = os::app_data_dir("config.halvane");
  if (!preferred.ok()) return preferred.error();
  for (const std::string& candidate : {preferred.value(), os::app_data_dir("config").value()}) {
    OpenError error;
    int fd = open_config(candidate, error);
    // Opened only as a test; load_optional_file opens the chosen path again.
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
  }
  return preferred.value();
}

static void warn_pair(const std::string& first, const std::string& second) {
  log::warn("config", "both config files `%s` and `%s` exist.", first.c_str(), second.c_str());
  log::warn("config", "loading them both in that order");
}

// Failures are logged and not returned, so a read-only home does not stop the start.
static void write_template(const std::string& path) {
  log::info("config", "creating template config file: path=%s", path.c_str());
  std::error_code ec;
  // Folders made here are the user's alone, like the rest of the app's data.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::vector<std::filesystem::path> missing;
  // Walks up from the folder to the first one that exists, collecting the deepest first. With only
  // "/home/u" present, "/home/u/.config/halvane" is noted before "/home/u/.config".
  for (std::filesystem::path p = folder; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    // The root is its own parent, so without this the walk would not end there.
    if (p == p.parent_path()) break;
  }
  // Goes through the list backwards because a parent has to exist before its child. EEXIST is
  // accepted, as another process may have made the folder since the check.
  for (auto it = missing.rbegin(); it != missing.rend() && !ec; ++it)
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) ec = std::error_code(errno, std::generic_category());
  if (ec) {
    log::warn("config", "error creating template config file err=error.%s", ec.message().c_str());
    return;
  }
  // Written beside and renamed, so a crash never leaves half a template.
  std::string temp = path + ".tmp";
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  std::string text = template_text(path, installed_references());
  out.write(text.data(), std::streamsize(text.size()));
  // Closed before the stream is tested, so an error while flushing the last bytes is noticed
  // before the rename.
  out.close();
  if (!out || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    log::warn("config", "error creating template config file err=error.WriteFailed");
  }
}

// Loads up to four files, the XDG pair first and the application data pair second. Fails only when
// a directory cannot be determined; a file that cannot be read is logged and passed over.
Status load_default_files(Config& config) {
  auto xdg = os::xdg_dir(os::XdgKind::config);
  if (!xdg.ok()) return xdg.error();
  std::string first = join_path({xdg.value(), "halvane/config"});
  std::string second = join_path({xdg.value(), "halvane/config.halvane"});
  LoadResult r1 = load_optional_file(config, first);
  LoadResult r2 = load_optional_file(config, second);
  if (r1 != LoadResult::not_found && r2 != LoadResult::not_found) warn_pair(first, second);

  auto third = os::app_data_dir("config");
  if (!third.ok()) return third.error();
  auto preferred = preferred_data_path();
  if (!preferred.ok()) return preferred.error();
  LoadResult r3 = load_optional_file(config, third.value());
  LoadResult r4 = LoadResult::not_found;
  // When only the plain "config" is usable, both paths are the same and this test keeps it from
  // being loaded twice. When both exist, "config" is read first and "config.halvane" after it.
  if (preferred.value() != third.value()) {
    r4 = load_optional_file(config, preferred.value());
    if (r3 != LoadResult::not_found && r4 != LoadResult::not_found) warn_pair(third.value(), preferred.value());
  }
  // Error results count as well, so an empty or unreadable config file also keeps the template
  // from being written.
  for (LoadResult r : {r1, r2, r3, r4})
    if (r != LoadResult::not_found) return {};
  // Where Linux users look first, and the loader too.
  write_template(first);
  return {};
}

// Builds "path:3:key: message" for a file and "cli:2:key: message" for an argument. Without a key
// the location is followed by a space, as in "path:3: message"; without a location the text starts
// with the key or the message itself.
std::string format_diagnostic(const Diagnostic& d) {
  std::string out;
  bool located = d.location != Diagnostic::Location::none;
  if (d.location == Diagnostic::Location::file) out = d.path + ":" + std::to_string(d.line) + ":";
  if (d.location == Diagnostic::Location::cli) out = "cli:" + std::to_string(d.argument) + ":";
  if (!d.key.empty()) {
    out += d.key + ": ";
  } else if (located) {
    out += ' ';
  }
  return out + d.message;
}

InstalledReferences installed_references() {
  InstalledReferences out;
  auto resources = global::find_resources_dir();
  // With no resources folder both references stay unset and the template leaves out their
  // paragraphs.
  if (!resources.ok() || !resources.value()) return out;
  // The resources are share/halvane; the documents are beside them in share.
  const std::filesystem::path share = std::filesystem::path(*resources.value()).parent_path();
  std::error_code ec;
  // Either the compressed or the plain page is enough. The error_code overload makes a failed
  // lookup count as absent instead of throwing.
  for (const char* page : {"man/man1/dovrin.1.gz", "man/man1/dovrin.1"})
    if (std::filesystem::is_regular_file(share / page, ec)) out.manual_page = true;
  const std::filesystem::path sequences = share / "doc" / "dovrin" / "control-sequences.md";
  if (std::filesystem::is_regular_file(sequences, ec)) out.control_sequences = sequences.string();
  return out;
}

// Every line is a comment or blank, so a freshly written template sets nothing when loaded. It is
// not empty, though, so the next start finds a config file and does not write another.
std::string template_text(std::string_view path, const InstalledReferences& references) {
  std::string out =
      "# This is the configuration file for Halvane, the terminal of Dovrin.\n"
      "#\n"
      "# This template file has been automatically created at the following\n"
      "# path since Halvane couldn't find any existing config files on your system:\n"
      "#\n"
      "#   ";
  out += path;
  out +=
      "\n"
      "#\n"
      "# The template does not set any default options, since Halvane ships\n"
      "# with sensible defaults for all options. Only set the options you\n"
      "# actually need.\n"
      "#\n";
  // The two references are independent: each paragraph appears only if its document was found, so
  // the template does not point to one that is not installed.
  if (references.manual_page)
    out +=
        "# `man dovrin` says where this file is read from, in which order, and\n"
        "# what its lines may hold.\n"
        "#\n";
  if (references.control_sequences)
    out += "# The control sequences the terminal answers are listed in\n#   " + *references.control_sequences + "\n#\n";
  out +=
      "# Halvane reads this file when Dovrin starts its first terminal: restart\n"
      "# Dovrin for a change to take effect.\n"
      "\n"
      "# Config syntax crash course\n"
      "# ==========================\n"
      "# # The config file consists of simple key-value pairs,\n"
      "# # separated by equals signs.\n"
      "# font-family = Iosevka\n"
      "# window-padding-x = 2\n"
      "#\n"
      "# # Spacing around the equals sign does not matter.\n"
      "# # All of these are identical:\n"
      "# key=value\n"
      "# key= value\n"
      "# key =value\n"
      "# key = value\n"
      "#\n"
      "# # Any line beginning with a # is a comment. It's not possible to put\n"
      "# # a comment after a config option, since it would be interpreted as a\n"
      "# # part of the value. For example, this will have a value of \"#123abc\":\n"
      "# background = #123abc\n"
      "#\n"
      "# # Empty values are used to reset config keys to default.\n"
      "# key =\n"
      "#\n"
      "# # Some config options have unique syntaxes for their value,\n"
      "# # which is explained in the docs for that config option.\n"
      "# # Just for example:\n"
      "# resize-overlay-duration = 4s 200ms\n";
  return out;
}

}  // namespace halvane::config
