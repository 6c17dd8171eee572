#pragma once
// Opening the small files that the analysis and the readers look at. The
// names come from folders others write (projects, other tools' stores), so a
// named pipe or a device may sit under a file's name: a blocking open of a
// pipe waits for a writer forever, and a device such as /dev/zero never ends.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kavel {

// Opens `path` for reading without blocking and keeps it only when it is a
// regular file (links followed). Returns the descriptor (close-on-exec; reads
// of a regular file never block), or -1 with errno set: EISDIR for a folder,
// ENODEV for any other entry that is not a regular file. `size`, when given,
// receives the file's length.
int open_regular_file(const std::filesystem::path& path, std::uint64_t* size = nullptr);

// Reads `fd` from its position to its end, or nothing (errno set) when a read
// fails or the file holds more than `limit` bytes (it may grow while read).
std::optional<std::string> read_at_most(int fd, std::size_t limit);

}  // namespace kavel
