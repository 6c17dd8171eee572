/*
 * Checks the surrogate split at both ends of the supplementary range and just outside it. For
 * 0x1F600 the offset is 0xF600, whose top bits 0x3D give 0xD83D.
 */
#include "platform/surrogate.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

TEST(Surrogates, PairsForSupplementaryPlanesOnly) {
  struct Case {
    uint32_t codepoint;
    bool pair;
    uint16_t first, second;
  } cases[] = {
      {0x1F600, true, 0xD83D, 0xDE00}, {0x10000, true, 0xD800, 0xDC00}, {0x10FFFF, true, 0xDBFF, 0xDFFF},
      {0xFFFF, false, 0xFFFF, 0x1234}, {0x41, false, 0x41, 0x1234},     {0x110000, false, 0x0000, 0x1234},
  };
  for (const auto& c : cases) {
    // The 0x1234 marker shows whether the second unit was written.
    uint16_t out[2] = {0, 0x1234};
    EXPECT_EQ(surrogate_pair_for(c.codepoint, out), c.pair) << std::hex << c.codepoint;
    EXPECT_EQ(out[0], c.first) << std::hex << c.codepoint;
    EXPECT_EQ(out[1], c.second) << std::hex << c.codepoint;
  }
}

}  // namespace
}  // namespace halvane
