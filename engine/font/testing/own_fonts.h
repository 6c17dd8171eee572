// fontconfig with a configuration of the test's own: only the fonts named,
// linked into a folder of its own, whatever the machine has installed. The
// configuration before it comes back when it goes.
#pragma once

#include <fontconfig/fontconfig.h>

#include <string>
#include <vector>

#include "platform/testing/scratch_dir.h"

namespace halvane::font::testing {

class OwnFonts {
 public:
  // `more`: further configuration elements (an alias, say).
  explicit OwnFonts(const std::vector<std::string>& files, const char* more = "");
  ~OwnFonts();
  OwnFonts(const OwnFonts&) = delete;
  OwnFonts& operator=(const OwnFonts&) = delete;

 private:
  halvane::testing::ScratchDir dir_;
  FcConfig* previous_ = nullptr;
};

}  // namespace halvane::font::testing
