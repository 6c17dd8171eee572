// The OpenType OS/2 table: weights, style bits and vertical metrics.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/error.h"

namespace halvane::font::opentype {

struct OS2 {
  static constexpr uint16_t fs_italic = 1 << 0;
  static constexpr uint16_t fs_bold = 1 << 5;
  static constexpr uint16_t fs_use_typo_metrics = 1 << 7;

  uint16_t version = 0;
  int16_t xAvgCharWidth = 0;
  uint16_t usWeightClass = 0;
  uint16_t usWidthClass = 0;
  uint16_t fsType = 0;
  int16_t ySubscriptXSize = 0, ySubscriptYSize = 0, ySubscriptXOffset = 0, ySubscriptYOffset = 0;
  int16_t ySuperscriptXSize = 0, ySuperscriptYSize = 0, ySuperscriptXOffset = 0, ySuperscriptYOffset = 0;
  int16_t yStrikeoutSize = 0;
  int16_t yStrikeoutPosition = 0;
  int16_t sFamilyClass = 0;
  uint8_t panose[10] = {};
  uint32_t ulUnicodeRange[4] = {};
  uint8_t achVendID[4] = {};
  uint16_t fsSelection = 0;
  uint16_t usFirstCharIndex = 0;
  uint16_t usLastCharIndex = 0;
  int16_t sTypoAscender = 0;
  int16_t sTypoDescender = 0;
  int16_t sTypoLineGap = 0;
  uint16_t usWinAscent = 0;
  uint16_t usWinDescent = 0;
  // Version 1 and later.
  std::optional<uint32_t> ulCodePageRange1, ulCodePageRange2;
  // Version 2 and later.
  std::optional<int16_t> sxHeight, sCapHeight;
  std::optional<uint16_t> usDefaultChar, usBreakChar, usMaxContext;
  // Version 5.
  std::optional<uint16_t> usLowerOpticalPointSize, usUpperOpticalPointSize;

  // EndOfStream for a table shorter than its version needs,
  // OS2VersionNotSupported for a version above 5.
  static Result<OS2> init(std::string_view bytes);
};

}  // namespace halvane::font::opentype
