// The one FreeType library of the process. FreeType lets faces be used from
// several threads but not be created or destroyed concurrently, so every
// face is opened and closed here, under one mutex.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_COLOR_H

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/error.h"

namespace halvane::font {

// Where a face's bytes come from, so that a face can be opened again (a
// synthetic style or a resize needs a face object of its own).
struct FontSource {
  std::span<const uint8_t> bytes;  // static data (the built-in fonts); empty for a file
  std::string path;                // a font file on disk
  long index = 0;                  // face index in a collection file (named instance in bits 16+)
};

namespace freetype {

// Opens the source's face unsized. FontInitFailure when FreeType cannot read it.
Result<FT_Face> open(const FontSource& source);
// Closes a face opened by open (null is ignored).
void close(FT_Face face);

// A complete table by its four-character tag; empty when the font has none.
std::string table(FT_Face face, const char tag[4]);
// Whether the face has a non-empty table `tag`, without reading it (a colour
// font's bitmap table runs to megabytes).
bool has_table(FT_Face face, const char tag[4]);

// The tag packed big-endian, first character in the most significant byte.
constexpr uint32_t tag(const char t[5]) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
         uint32_t(uint8_t(t[3]));
}

// Closes the face when the owner goes.
struct FaceCloser {
  void operator()(FT_FaceRec_* face) const { close(face); }
};
using FacePtr = std::unique_ptr<FT_FaceRec_, FaceCloser>;

}  // namespace freetype
}  // namespace halvane::font
