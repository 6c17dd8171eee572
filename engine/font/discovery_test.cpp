/*
 * Runs the ranked search, the codepoint fallback and the query helpers against a fixed set of
 * installed fonts, so that exact names and counts can be expected. The fixture puts those fonts in
 * place before a test body runs, and the tests then build a query and look at the candidate list,
 * the scores or the first opened face. Fallback tests also need a collection with a loaded face,
 * because fontconfig's choice starts from one. The font files must exist on the machine at the
 * paths used here.
 */
#include "font/discovery.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "font/collection.h"
#include "font/embedded.h"
#include "font/testing/own_fonts.h"
#include "font/testing/font_files.h"
#include "platform/testing/process_state.h"

namespace halvane::font::discovery {
namespace {

Descriptor family(const char* name) {
  Descriptor d;
  d.family = name;
  return d;
}

// The first face a query hands out.
DeferredFace best(const Descriptor& query) {
  auto it = discover(query);
  EXPECT_TRUE(it.ok());
  auto face = it->next();
  EXPECT_TRUE(face.ok());
  EXPECT_TRUE(face->has_value()) << "nothing found";
  // The face is moved out of the result, so the caller owns it after the iterator is gone.
  return face->has_value() ? std::move(**face) : DeferredFace{};
}

// The buffer need only last for this call, because the view is copied into a string before
// returning.
std::string display_name(const DeferredFace& face) {
  char buffer[256];
  return std::string(face.name(buffer).value());
}

// The family fontconfig's own configuration gives for a name.
std::string fontconfig_family_for(const char* name) {
  // Asks fontconfig directly, without going through discover, which gives the tests an independent
  // answer to compare with.
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* family = nullptr;
  FcPatternGetString(match, FC_FAMILY, 0, &family);
  // Copied first, since the family pointer belongs to the match that is destroyed next.
  std::string out = reinterpret_cast<const char*>(family);
  FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return out;
}



// The fonts the setup installs that these tests name, and monospace as
// JetBrains Mono: the same answers on every machine.
std::vector<std::string> package_fonts() {
  std::vector<std::string> files = {testing::kNotoEmoji, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  // Takes the whole directory, so the bold, italic and ExtraBold faces that the style tests name
  // are present. The iterator throws when the directory does not exist.
  for (const auto& f : std::filesystem::directory_iterator("/usr/share/fonts/truetype/jetbrains-mono"))
    files.push_back(f.path().string());
  return files;
}
// With prefer, the family is placed ahead of the requested alias, so a match for monospace tries
// JetBrains Mono first.
constexpr const char* kMonospaceIsJetBrains =
    "<alias><family>monospace</family><prefer><family>JetBrains Mono</family></prefer></alias>";

// The member is built anew for each test and torn down after it. The alias below gives the
// fallback tests the same fixture under their own suite name.
class FontDiscovery : public ::testing::Test {
  testing::OwnFonts fonts_{package_fonts(), kMonospaceIsJetBrains};
};
using DiscoveryFallback = FontDiscovery;

TEST_F(FontDiscovery, MonospaceIsTheConfiguredMonospaceFamilyInItsUprightStyle) {
  DeferredFace face = best(family("monospace"));
  ASSERT_TRUE(face.has_font());
  // First the result is held against fontconfig's own answer, then against the name the alias
  // fixes, so a setup that did not take effect shows up as well.
  EXPECT_EQ(face.font->family_name, fontconfig_family_for("monospace"));
  EXPECT_STREQ(face.font->family_name, "JetBrains Mono");
  EXPECT_TRUE(FT_IS_FIXED_WIDTH(face.font.get()));
  EXPECT_FALSE(face.font->style_flags & (FT_STYLE_FLAG_BOLD | FT_STYLE_FLAG_ITALIC));
}

// No match is a successful result with an empty list, not an error, and next() on that list
// succeeds without a value.
TEST_F(FontDiscovery, AFamilyThatIsNotInstalledFindsNothing) {
  auto it = discover(family("No Such Font Family 42"));
  ASSERT_TRUE(it.ok());
  EXPECT_EQ(it->count(), 0u);
  EXPECT_FALSE(it->next()->has_value());
}

TEST_F(FontDiscovery, StyleRequestsPickTheMatchingFace) {
  struct Case {
    bool bold, italic;
    const char* style;
    const char* expected;
  };
  // The last row leaves both flags off, so the style name alone has to select a weight that the
  // flags cannot express.
  const Case cases[] = {
      {true, true, nullptr, "JetBrains Mono Bold Italic"},
      {true, false, nullptr, "JetBrains Mono Bold"},
      {false, true, nullptr, "JetBrains Mono Italic"},
      {false, false, nullptr, "JetBrains Mono Regular"},
      {false, false, "ExtraBold Italic", "JetBrains Mono ExtraBold Italic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    Descriptor d = family("JetBrains Mono");
    d.bold = c.bold;
    d.italic = c.italic;
    if (c.style) d.style = c.style;
    EXPECT_EQ(display_name(best(d)), c.expected);
  }
}

TEST_F(FontDiscovery, ACodepointOnlyTheEmojiFontHasFindsIt) {
  // No family is set, which leaves coverage of the codepoint to decide.
  Descriptor d;
  d.codepoint = 0x1F9E0;  // 🧠
  d.size = 13;
  DeferredFace face = best(d);
  EXPECT_EQ(std::string(face.font->family_name), "Noto Color Emoji");
  EXPECT_TRUE(face.has_glyph(0x1F9E0));
  EXPECT_TRUE(face.has_color_glyphs());
}

TEST_F(FontDiscovery, CoveringTheCodepointComesFirstThenMonospace) {
  Descriptor d;
  d.codepoint = 'A';
  auto it = discover(d);
  ASSERT_TRUE(it.ok());
  ASSERT_GT(it->count(), 2u);
  // Every listed face has the glyph, and the monospace faces lead.
  bool seen_proportional = false;
  for (const auto& c : it->list()) {
    const auto s = Score::score(d, c);
    EXPECT_TRUE(s.codepoint) << c.full_name;
    // Once a proportional face is seen the flag stays set, so a monospace face further down the
    // list fails the next check.
    if (!s.monospace) seen_proportional = true;
    EXPECT_FALSE(seen_proportional && s.monospace) << c.full_name << " ranks below a proportional face";
  }
}

TEST_F(FontDiscovery, BoldScoresPreferTheExactStyleName) {
  Descriptor d = family("JetBrains Mono");
  d.bold = true;
  auto it = discover(d);
  ASSERT_TRUE(it.ok());
  // These point into the iterator's list, so the iterator has to outlive them.
  const Candidate* bold = nullptr;
  const Candidate* bold_italic = nullptr;
  for (const auto& c : it->list()) {
    if (c.style == "Bold") bold = &c;
    if (c.style == "Bold Italic") bold_italic = &c;
  }
  ASSERT_TRUE(bold && bold_italic);
  const Score a = Score::score(d, *bold), b = Score::score(d, *bold_italic);
  EXPECT_TRUE(a.style_exact);
  EXPECT_FALSE(b.style_exact);
  // The expected closeness values differ by the length of the leftover text: " Italic" is 7
  // characters, and 255 - 7 = 248.
  EXPECT_EQ(a.style_closeness, 255);
  EXPECT_EQ(b.style_closeness, 248);  // " Italic" is unexplained
  EXPECT_TRUE(a.bold_match);          // OS/2 fsSelection says bold
  // An exact style is bit 26, above bold at 24 and italic at 25. With equal higher bits it wins
  // even against a candidate that has both of those.
  EXPECT_GT(a.packed(), b.packed());
}

TEST_F(FontDiscovery, NextAfterTheLastGivesNothingEveryTime) {
  Descriptor d = family("JetBrains Mono");
  d.style = "Regular";
  auto it = discover(d);
  ASSERT_TRUE(it.ok());
  size_t handed = 0;
  while (it->next()->has_value()) ++handed;
  // count() is the size of the whole list and does not shrink as faces are handed out, so equality
  // means that no candidate was passed over.
  EXPECT_EQ(handed, it->count());
  EXPECT_FALSE(it->next()->has_value());
  EXPECT_FALSE(it->next()->has_value());
}

TEST_F(FontDiscovery, DescriptorHashTruncatesVariationValues) {
  Descriptor a = family("JetBrains Mono"), b = a, c = a;
  a.variations = {{0x77676874, 700.2}};
  b.variations = {{0x77676874, 700.9}};
  c.variations = {{0x77676874, 701}};
  // 700.2 and 700.9 both count as 700, while 701 is a different value.
  EXPECT_EQ(a.hash_value(), b.hash_value());
  EXPECT_NE(a.hash_value(), c.hash_value());
  Descriptor none;
  Descriptor empty_family;
  empty_family.family = "";
  EXPECT_NE(none.hash_value(), empty_family.hash_value());
}

TEST_F(FontDiscovery, WantedStyleWordsFollowTheFlags) {
  Descriptor d;
  d.bold = d.italic = true;
  EXPECT_EQ(wanted_style_words(d), (std::vector<std::string_view>{"bold italic", "bold", "italic", "oblique"}));
  d.style = "Heavy";
  // Both flags are still set here, yet a given style name replaces their words entirely.
  EXPECT_EQ(wanted_style_words(d), (std::vector<std::string_view>{"Heavy"}));
}

// Holds just one regular face, so that is where the fallback order starts.
Collection jetbrains_only() {
  Collection c;
  c.load_options = Collection::FaceLoadOptions{{12, 72, 72}};
  EXPECT_TRUE(c.add(std::move(Face::init(embedded::jetbrains_mono_regular(), {12, 72, 72}).value()), {}).ok());
  return c;
}

TEST_F(DiscoveryFallback, TheSystemsChoiceForACodepoint) {
  Collection c = jetbrains_only();
  Descriptor d;
  d.codepoint = 0x2654;  // ♔: of these fonts only DejaVu Sans has it
  auto found = discover_codepoint(c, d);
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ(found->value().family, "DejaVu Sans");
  // A valid codepoint that no font here covers gives none without an error, unlike the surrogate
  // and the too large value that follow.
  d.codepoint = 0x10FFFD;
  EXPECT_FALSE(discover_codepoint(c, d)->has_value());
  d.codepoint = 0xD800;
  EXPECT_EQ(discover_codepoint(c, d).error(), Error::Utf8CannotEncodeSurrogateHalf);
  d.codepoint = 0x110000;
  EXPECT_EQ(discover_codepoint(c, d).error(), Error::CodepointTooLarge);
  // With no loaded face there is nothing to start fontconfig's order from, which is reported as an
  // error.
  Collection empty;
  d.codepoint = 'A';
  EXPECT_EQ(discover_codepoint(empty, d).error(), Error::IndexOutOfBounds);
}

TEST_F(DiscoveryFallback, RankedSearchFirstExceptForIdeographs) {
  // Without fonts-noto-cjk and its kin: no font here has ideographs.
  testing::OwnFonts fonts({testing::kJetBrainsRegular, testing::kNotoEmoji, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  // The machine's other fonts are out of sight.
  EXPECT_EQ(discover(family("DejaVu Sans Mono"))->count(), 0u);
  // Exactly one, as a single DejaVu file is in this narrower set.
  EXPECT_EQ(discover(family("DejaVu Sans"))->count(), 1u);
  Collection c = jetbrains_only();
  Descriptor d;
  d.codepoint = 0x1F9E0;
  auto emoji = discover_fallback(c, d);
  ASSERT_TRUE(emoji.ok());
  ASSERT_GE(emoji->count(), 1u);
  EXPECT_EQ(emoji->list()[0].family, "Noto Color Emoji");
  // No font has the ideograph: both paths find nothing, without an error.
  d.codepoint = 0x4E2D;
  auto ideograph = discover_fallback(c, d);
  ASSERT_TRUE(ideograph.ok());
  EXPECT_EQ(ideograph->count(), 0u);
}

}  // namespace
}  // namespace halvane::font::discovery
