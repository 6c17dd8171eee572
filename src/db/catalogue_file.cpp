#include "db/catalogue_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace kavel::catalogue_file {

namespace {

uint32_t big_endian(const unsigned char* bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

bool writable(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return (st.st_mode & S_IWUSR) != 0 && ::access(path.c_str(), W_OK) == 0;
}

std::optional<CatalogueProblem> header_problem(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;  // SQLite's own open says why
  struct stat st {};
  std::array<unsigned char, 100> header{};
  const bool got = ::fstat(fd, &st) == 0;
  const ssize_t read = got ? ::pread(fd, header.data(), header.size(), 0) : -1;
  ::close(fd);
  if (!got || read < 0 || st.st_size == 0) return std::nullopt;
  static constexpr char kMagic[] = "SQLite format 3";  // with its NUL: 16 bytes
  if (read < static_cast<ssize_t>(header.size()) || std::memcmp(header.data(), kMagic, sizeof kMagic) != 0)
    return catalogue_problem::not_a_database(file);
  // The page size (1 meaning 65,536) and the page count, which holds only
  // when the write counter beside it matches the file's own.
  uint32_t page_size = big_endian(&header[16], 2);
  if (page_size == 1) page_size = 65536;
  const uint32_t pages = big_endian(&header[28], 4);
  const bool count_valid = std::memcmp(&header[24], &header[92], 4) == 0;
  const uintmax_t expected = static_cast<uintmax_t>(page_size) * pages;
  const auto size = static_cast<uintmax_t>(st.st_size);
  // Pages a journal still holds may be missing from the file until replayed.
  std::error_code ec;
  if (std::filesystem::file_size(file.string() + "-wal", ec) > 0 && !ec) return std::nullopt;
  if (count_valid && pages != 0 && size < expected) return catalogue_problem::cut_short(file, size, expected);
  return std::nullopt;
}

}  // namespace kavel::catalogue_file
