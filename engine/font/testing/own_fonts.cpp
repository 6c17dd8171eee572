/*
 * Writes a small fontconfig configuration into a scratch folder, makes it the current one, and
 * swaps the earlier one back on destruction.
 */
#include "font/testing/own_fonts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "font/discovery.h"

namespace halvane::font::testing {

OwnFonts::OwnFonts(const std::vector<std::string>& files, const char* more) {
  // Each link takes the file's base name; a path without a slash is used whole, since npos + 1
  // wraps to 0.
  for (const auto& f : files) symlink(f.c_str(), (dir_ / f.substr(f.rfind('/') + 1)).c_str());
  const std::string conf = (dir_ / "fonts.conf").string();
  FILE* out = std::fopen(conf.c_str(), "w");
  std::fprintf(out, "<?xml version=\"1.0\"?>\n<fontconfig><dir>%s</dir><cachedir>%s/cache</cachedir>%s</fontconfig>\n",
               dir_.path().c_str(), dir_.path().c_str(), more);
  std::fclose(out);
  EXPECT_TRUE(discovery::fontconfig_ready());
  // Holds a reference so that replacing the current configuration does not free the old one; the
  // destructor drops it after restoring.
  previous_ = FcConfigReference(nullptr);
  FcConfig* own = FcConfigCreate();
  EXPECT_TRUE(FcConfigParseAndLoad(own, reinterpret_cast<const FcChar8*>(conf.c_str()), FcTrue));
  EXPECT_TRUE(FcConfigBuildFonts(own));
  EXPECT_TRUE(FcConfigSetCurrent(own));
  FcConfigDestroy(own);  // the current configuration keeps its own reference
}

OwnFonts::~OwnFonts() {
  FcConfigSetCurrent(previous_);
  FcConfigDestroy(previous_);
}

}  // namespace halvane::font::testing
