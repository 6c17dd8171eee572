/*
 * Wraps the FreeType calls that go through the process-wide library object. Opening makes that
 * object on demand and gives back an unsized face, closing releases the face, and both hold the
 * same mutex. The table readers take no lock and work on a face the caller already has open.
 */
#include "font/freetype.h"

#include <mutex>

namespace halvane::font::freetype {
namespace {

std::mutex library_mutex;
FT_Library library = nullptr;  // made on first use, kept for the life of the process

}  // namespace

Result<FT_Face> open(const FontSource& source) {
  std::lock_guard lock(library_mutex);
  // A failed start puts the pointer back to null, so the next open tries again.
  if (!library && FT_Init_FreeType(&library) != 0) {
    library = nullptr;
    return Error::OutOfMemory;
  }
  FT_Face face = nullptr;
  FT_Error error;
  if (!source.path.empty()) {
    error = FT_New_Face(library, source.path.c_str(), source.index, &face);
  } else {
    if (source.bytes.empty()) return Error::FontInitFailure;
    error = FT_New_Memory_Face(library, source.bytes.data(), FT_Long(source.bytes.size()), source.index, &face);
  }
  if (error != 0) return Error::FontInitFailure;
  return face;
}

void close(FT_Face face) {
  if (!face) return;
  std::lock_guard lock(library_mutex);
  FT_Done_Face(face);
}

bool has_table(FT_Face face, const char t[4]) {
  FT_ULong length = 0;
  return FT_Load_Sfnt_Table(face, FT_MAKE_TAG(t[0], t[1], t[2], t[3]), 0, nullptr, &length) == 0 && length > 0;
}

std::string table(FT_Face face, const char t[4]) {
  const FT_ULong packed = FT_MAKE_TAG(t[0], t[1], t[2], t[3]);
  // With a null buffer the first call only reports the length; the second fills a string of
  // exactly that size.
  FT_ULong length = 0;
  if (FT_Load_Sfnt_Table(face, packed, 0, nullptr, &length) != 0 || length == 0) return {};
  std::string bytes(length, '\0');
  if (FT_Load_Sfnt_Table(face, packed, 0, reinterpret_cast<FT_Byte*>(bytes.data()), &length) != 0) return {};
  return bytes;
}

}  // namespace halvane::font::freetype
