#include "commands/analyzer/analyzer_fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/utf8.h"

namespace kavel::analyzer {

namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<std::string> read(const std::filesystem::path& file) {
  // O_NONBLOCK so that a FIFO planted under a marker name cannot block the open.
  Fd f{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (f.fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size < 0 || static_cast<std::size_t>(st.st_size) > kMaxReadBytes) return std::nullopt;

  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(f.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    // The file may grow while it is read; the cap still holds.
    if (text.size() + static_cast<std::size_t>(n) > kMaxReadBytes) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

bool exists(const std::filesystem::path& dir, std::string_view name) {
  struct stat st {};
  return ::stat((dir / name).c_str(), &st) == 0;
}

void add_tech(ProjectAnalysis& analysis, std::string_view name, std::string_view version,
              std::string_view category) {
  const bool listed = std::any_of(analysis.tech_stacks.begin(), analysis.tech_stacks.end(),
                                  [&](const DetectedTech& t) { return t.name == name; });
  if (listed) return;
  const std::size_t start = version.find_first_not_of("^~>= ");
  version = start == std::string_view::npos ? std::string_view() : version.substr(start);
  analysis.tech_stacks.push_back({std::string(name), std::string(version), std::string(category)});
}

void add_cmd(ProjectAnalysis& analysis, std::string_view name, std::string_view command,
             std::string_view command_type) {
  const bool listed =
      std::any_of(analysis.suggested_commands.begin(), analysis.suggested_commands.end(),
                  [&](const SuggestedCommand& c) { return c.command == command; });
  if (listed) return;
  analysis.suggested_commands.push_back(
      {std::string(name), std::string(command), std::string(command_type)});
}

}  // namespace kavel::analyzer
