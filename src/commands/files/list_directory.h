#pragma once
// Ordering of directory listings.

#include "commands/files/file_records.h"

namespace kavel::files {

// Folders first, then by the Unicode lower-cased name, then by the name.
bool entry_order(const FileTreeEntry& a, const FileTreeEntry& b);

}  // namespace kavel::files
