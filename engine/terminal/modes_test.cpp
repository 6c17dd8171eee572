/*
 * Checks that the mode table, the bit lookups and the packed state agree with each other. The
 * tests walk the whole table for bit order and round trips, then cover defaults that differ from
 * the built-in ones, numbers shared by ANSI and DEC modes, unknown numbers and report encoding.
 */
#include "terminal/modes.h"

#include <gtest/gtest.h>

#include <string>

namespace halvane::terminal::modes {
namespace {

TEST(ModesTest, DefaultsPackToTheBuiltInSet) {
  uint64_t packed = 0;
  for (int i = 0; i < kModeCount; ++i) {
    if (kTable[i].default_value) packed |= uint64_t{1} << i;
    // Ties the table's order to bit_of; a row inserted in the wrong place fails here and prints
    // its mode number.
    EXPECT_EQ(bit_of(kTable[i].mode), i) << kTable[i].mode.number();
  }
  EXPECT_EQ(packed, 0x64002204u);
  const ModeState s;
  EXPECT_TRUE(s.get(mode::wraparound));
  EXPECT_TRUE(s.get(mode::cursor_visible));
  EXPECT_FALSE(s.get(mode::origin));
}

// Every mode, one at a time: set, save, reset, restore, and no other bit moves.
TEST(ModesTest, EveryModeRoundTripsThroughSetResetSaveRestore) {
  for (const Entry& e : kTable) {
    SCOPED_TRACE(e.mode.number());
    ModeState s;
    // Every bit but the tested one, taken before the first change and compared at the end.
    const uint64_t others = s.values & ~(uint64_t{1} << *bit_of(e.mode));
    s.set(e.mode, true);
    EXPECT_TRUE(s.get(e.mode));
    s.save(e.mode);
    s.set(e.mode, false);
    EXPECT_FALSE(s.get(e.mode));
    EXPECT_TRUE(s.restore(e.mode));
    EXPECT_TRUE(s.get(e.mode));
    // The second half saves a cleared bit, so restore has to turn the mode off, where the first
    // half had it turn the mode on.
    s.set(e.mode, false);
    s.save(e.mode);
    s.set(e.mode, true);
    EXPECT_FALSE(s.restore(e.mode));
    EXPECT_EQ(s.values & ~(uint64_t{1} << *bit_of(e.mode)), others);
    // No operation may set a bit above the last known mode.
    EXPECT_EQ(s.values >> kModeCount, 0u);
  }
}

TEST(ModesTest, RestoreWithoutSaveGivesTheBuiltInDefault) {
  ModeState s;
  s.values = 0;  // options started every mode off
  s.default_ = 0;
  // saved still holds the built-in set, so the cursor comes back visible although both values and
  // default_ are zero.
  EXPECT_TRUE(s.restore(mode::cursor_visible));
  EXPECT_FALSE(s.restore(mode::alt_screen_save_cursor_clear_enter));
  s.save(mode::alt_screen_save_cursor_clear_enter);
  s.set(mode::alt_screen_save_cursor_clear_enter, true);
  EXPECT_FALSE(s.restore(mode::alt_screen_save_cursor_clear_enter));
}

TEST(ModesTest, AnsiAndDecModesOfTheSameNumberAreApart) {
  ModeState s;
  s.set(mode::insert, true);
  EXPECT_FALSE(s.get(mode::slow_scroll));
  s.set(mode::insert, false);
  s.set(mode::slow_scroll, true);
  EXPECT_FALSE(s.get(mode::insert));
  // 2 is known as an ANSI number but not as a DEC one, and 2049 is just past the last DEC number.
  EXPECT_EQ(bit_of(Mode::dec(2)), std::nullopt);
  EXPECT_EQ(bit_of(Mode::dec(2049)), std::nullopt);
}

TEST(ModesTest, ResetForgetsSavedValues) {
  ModeState s;
  s.default_ = kDefaultSet | (uint64_t{1} << 38);  // the surface turned on 2027
  s.values = s.default_;
  s.set(mode::origin, true);
  s.save(mode::origin);
  s.reset();
  EXPECT_FALSE(s.get(mode::origin));
  EXPECT_TRUE(s.get(mode::grapheme_cluster));
  EXPECT_EQ(s.saved, kDefaultSet);
}

TEST(ModesTest, LookupFromSequenceNumbers) {
  EXPECT_EQ(mode_from_int(4, true), mode::insert);
  EXPECT_EQ(mode_from_int(4, false), mode::slow_scroll);
  EXPECT_EQ(mode_from_int(2048, false), mode::in_band_size_reports);
  // 1001 and 1034 fall in gaps of the dense upper table, while 7727 lies beyond it.
  for (const uint16_t n : {2, 1001, 1034, 7727}) EXPECT_FALSE(mode_from_int(n, false)) << n;
  EXPECT_FALSE(mode_from_int(25, true));
  EXPECT_FALSE(mode_from_int(3, true));
  // 32772 has the top bit of the key set: it must not alias ANSI 4.
  EXPECT_FALSE(mode_from_int(32772, false));
  EXPECT_FALSE(mode_from_int(65535, true));
}

TEST(ModesTest, ReportEncoding) {
  struct Case {
    Report report;
    const char* bytes;
  };
  const Case cases[] = {
      {{2004, false, 1}, "\x1b[?2004;1$y"},
      {{4, true, 2}, "\x1b[4;2$y"},
      {{40000, false, 0}, "\x1b[?40000;0$y"},
  };
  for (const Case& c : cases) {
    // The longest case has 12 characters, and one more byte is needed for the terminating zero.
    char out[13];
    const size_t n = c.report.encode(out, sizeof out);
    EXPECT_EQ(std::string(out, n), c.bytes);
  }
  char small[5];
  // This report needs 9 characters and a zero, so nothing is reported as written.
  EXPECT_EQ((Report{25, false, 1}.encode(small, sizeof small)), 0u);
}

}  // namespace
}  // namespace halvane::terminal::modes
