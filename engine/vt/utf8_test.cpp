/*
 * Checks the UTF-8 and base64 decoders in two ways: against small tables of hand-worked results,
 * and against their scalar versions on generated input. Small wrappers turn each decoder's
 * out-parameters into a comparable struct, so one equality check covers the bytes consumed and the
 * output together. The generators use fixed seeds and aim at the edges of vector blocks, where a
 * sequence or a stop byte may be split between two loads. Where a Highway target is forced, the
 * override is process-wide and is lifted after the loop. The stream test goes one level up and
 * feeds recorded cases in two pieces.
 */
#include "vt/utf8.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vt/base64.h"
#include "vt/stream.h"
#include "test_paths.h"

namespace halvane::vt {
namespace {

struct Decoded {
  size_t consumed;
  std::vector<uint32_t> codepoints;
  bool operator==(const Decoded&) const = default;
};

// The output gets one slot per input byte, since a byte yields at most one codepoint, and one more
// so that the buffer is not empty for empty input. The count starts at 99 so that a decoder which
// forgets to write it returns 99 codepoints and fails the tables, even where 0 is expected.
Decoded vector_decode(const std::vector<uint8_t>& in) {
  std::vector<uint32_t> out(in.size() + 1);
  size_t count = 99;
  const size_t used = halvane_simd_decode_utf8_until_control_seq(in.data(), in.size(), out.data(), &count);
  out.resize(count);
  return {used, out};
}

Decoded scalar_decode(const std::vector<uint8_t>& in) {
  std::vector<uint32_t> out(in.size() + 1);
  size_t count = 99;
  const size_t used = decode_utf8_until_esc_scalar(in.data(), in.size(), out.data(), &count);
  out.resize(count);
  return {used, out};
}


// Takes the decoder as a parameter, so the same buffer rules as in vector_decode serve the
// dispatched, vector, AVX2, AVX-512 and scalar forms.
Decoded text_decode(const std::vector<uint8_t>& in, TextDecoder decoder) {
  std::vector<uint32_t> out(in.size() + 1);
  size_t count = 99;
  const size_t used = decoder(in.data(), in.size(), out.data(), &count);
  out.resize(count);
  return {used, out};
}

// A literal converts to string_view by its length up to the first NUL, so a case written through
// here cannot hold a zero byte.
std::vector<uint8_t> b(std::string_view s) { return {s.begin(), s.end()}; }

constexpr uint32_t R = kReplacement;

TEST(VtUtf8, BlockDecoderCases) {
  struct Case {
    std::vector<uint8_t> input;
    Decoded expected;
  };
  // Seventeen ASCII bytes put the first three bytes of a four-byte sequence just past a 16-byte
  // block. At the end of the input those three stay unconsumed (17), because the next call may
  // complete them. With ESC behind them they can no longer be completed: they are consumed (20)
  // and become a single replacement, giving 17 + 1 = 18 codepoints.
  std::vector<uint8_t> cut_emoji(17, 'x');
  cut_emoji.insert(cut_emoji.end(), {0xF0, 0x9F, 0x98});
  std::vector<uint8_t> cut_emoji_esc = cut_emoji;
  cut_emoji_esc.push_back(0x1B);
  // A valid but unfinished prefix costs one replacement, while bytes that cannot belong together
  // cost one each. So E2 82 41 gives R and 'A', but ED A0 80 gives three, because A0 may not
  // follow ED and then stands alone, as does 80. Literals such as "\x1b" "abc" are split because a
  // hex escape takes in all the hex digits that follow it.
  const Case cases[] = {
      {b("abc\x1b[A"), {3, {'a', 'b', 'c'}}},
      {b("\x1b" "abc"), {0, {}}},
      {b(""), {0, {}}},
      {b("\xE2\x82\xAC"), {3, {0x20AC}}},
      {b("\xE2\x82"), {0, {}}},
      {b("\xE2\x82\x41"), {3, {R, 'A'}}},
      {b("\xC0\xAF"), {2, {R, R}}},
      {b("\xED\xA0\x80"), {3, {R, R, R}}},
      {b("a\x80\x80\x80\x80"), {5, {'a', R, R, R, R}}},
      {b("\x0a\x7f\x1a"), {3, {0x0a, 0x7f, 0x1a}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vector_decode(c.input), c.expected);
    EXPECT_EQ(scalar_decode(c.input), c.expected);
  }
  EXPECT_EQ(vector_decode(cut_emoji).consumed, 17u);
  const Decoded with_esc = vector_decode(cut_emoji_esc);
  EXPECT_EQ(with_esc.consumed, 20u);
  EXPECT_EQ(with_esc.codepoints.back(), R);
  EXPECT_EQ(with_esc.codepoints.size(), 18u);
}

// The text decoder stops at what a run cannot hold and leaves C1 out.
TEST(VtUtf8, TextDecoderCases) {
  struct Case {
    std::vector<uint8_t> input;
    Decoded expected;
  };
  // Unlike the block decoder, which passes 0A and 7F through, this one stops in front of any
  // control and leaves it unconsumed. A C1 codepoint is consumed without being output: C2 85 C2 A0
  // 'z' uses 5 bytes and gives only 0xA0 and 'z'. E2 82 before CR is a finished error and is
  // consumed, but at the end of the input it is left for the next call.
  const Case cases[] = {
      {b("abc\r\n"), {3, {'a', 'b', 'c'}}},
      {b("ab\x7f" "c"), {2, {'a', 'b'}}},
      {b("\x1b[m"), {0, {}}},
      {b("\xE2\x82\r"), {2, {R}}},
      {b("x\xE2\x82"), {1, {'x'}}},
      {b("\xC2\x85\xC2\xA0z"), {5, {0xA0, 'z'}}},
      {b("\xED\xA0\x80!"), {4, {R, R, R, '!'}}},
      {b("\xE0\x80\x80"), {3, {R, R, R}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_decode(c.input, decode_text), c.expected);
    EXPECT_EQ(text_decode(c.input, decode_text_scalar), c.expected);
  }
  // The positions lie on and beside multiples of 16, 32 and 64. All other bytes are ASCII, so
  // bytes consumed and codepoints written must both equal the position of the stop byte.
  for (size_t at : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100}) {
    std::vector<uint8_t> input(130, 'q');
    input[at] = '\n';
    EXPECT_EQ(text_decode(input, decode_text).consumed, at);
    EXPECT_EQ(text_decode(input, decode_text).codepoints.size(), at);
  }
}

TEST(VtUtf8, EscOnAndAroundBlockEdges) {
  for (size_t at : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100}) {
    std::vector<uint8_t> input(130, 'q');
    input[at] = 0x1B;
    EXPECT_EQ(vector_decode(input).consumed, at);
    EXPECT_EQ(vector_decode(input).codepoints.size(), at);
  }
}

// Every compiled target gives what the portable decoder gives, on random
// mixes of valid, invalid and cut sequences, ESC and ASCII runs.
TEST(VtUtf8, EveryTargetEqualsTheScalarDecoder) {
  // Pieces are joined without separators, so they also form sequences with each other: E2 82
  // followed by the lone 80 becomes the valid U+2080, and followed by ESC it is a cut sequence.
  const std::vector<std::vector<uint8_t>> pieces = {
      b("a"), b("0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEF"), b("\xc3\xa9"), b("\xe2\x82\xac"),
      b("\xf0\x9f\x98\x80"), b("\x80"), b("\xff"), b("\xed\xa0\x80"), b("\xe0\x80"), b("\xf0\x9f\x98"),
      b("\xe2\x82"), b("\x1b"), b("\n"), b("\xf4\x90\x80\x80"), b("\xc2"), b("\x7f"), b("\xc2\x9b"),
      b("\xef\xbf\xbd"), b("\xe0\xa0\x80"), b("\xed\x9f\xbf"), b("\xf4\x8f\xbf\xbf"),
      b("ελληνικά κείμενο "), b("日本語のテキスト"), b("wörld "), b("привет мир"), b("\xc2\x85\xc2\x9f\xc2\xa0"),
      b("\xe0\x9f\xbf"), b("\xed\xbf\xbf"), b("\xc1\xbf"), b("€"),
  };
  // The seed is fixed and the raw generator output is used with %, so the corpus is the same on
  // each run and platform; the standard distributions would not promise that.
  std::mt19937 random(7);
  std::vector<std::vector<uint8_t>> corpus;
  for (int i = 0; i < 600; ++i) {
    std::vector<uint8_t> input;
    const int n = static_cast<int>(random() % 40);
    for (int k = 0; k < n; ++k) {
      const auto& p = pieces[random() % pieces.size()];
      input.insert(input.end(), p.begin(), p.end());
    }
    corpus.push_back(input);
  }
  int targets_tried = 0;
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    // Limits Highway's dynamic dispatch to this one target, so the same entry points run a
    // different compiled version on each pass.
    hwy::SetSupportedTargetsForTest(target);
    ++targets_tried;
    for (const auto& input : corpus) {
      // Stepping by three also starts decoding in the middle of sequences, so that tails begin
      // with stray continuation bytes and block edges fall elsewhere in the same text.
      for (size_t start = 0; start <= input.size(); start += 3) {
        std::vector<uint8_t> tail(input.begin() + static_cast<long>(start), input.end());
        ASSERT_EQ(vector_decode(tail), scalar_decode(tail)) << hwy::TargetName(target);
        ASSERT_EQ(text_decode(tail, decode_text_vector), text_decode(tail, decode_text_scalar))
            << hwy::TargetName(target);
        ASSERT_EQ(text_decode(tail, decode_text), text_decode(tail, decode_text_scalar)) << hwy::TargetName(target);
      }
    }
  }
  // Zero lifts the override, so that later tests dispatch by what the processor supports again.
  hwy::SetSupportedTargetsForTest(0);
  // With only one target the loop would say little about the vector code, so at least two must
  // have run.
  EXPECT_GE(targets_tried, 2);
}

// The AVX-512 and AVX2 decoders work in windows of 64 and 32 bytes: every
// odd form on and around a window's edges, in text that is mixed (so the
// windows take their full path) or plain, cut by the end of the input or
// not, gives what the portable decoder gives; so do random mixes.
void expect_scalar_results_on_window_edges(TextDecoder decoder) {
  const std::vector<std::vector<uint8_t>> odd = {
      b("\xc3\xa9"), b("\xe2\x82\xac"), b("\xf0\x9f\x98\x80"), b("\xf4\x8f\xbf\xbf"), b("\xed\x9f\xbf"),
      b("\xe0\xa0\x80"), b("\xf0\x90\x80\x80"), b("\xc2\xa0"), b("\xdf\xbf"), b("\xef\xbf\xbf"),
      // Invalid: stray and missing continuations, overlong forms, surrogates,
      // past U+10FFFF, never-valid bytes, C1 codepoints, cut by a control.
      b("\x80"), b("\xbf\xbf"), b("\xc3"), b("\xe2\x82"), b("\xf0\x9f\x98"), b("\xc0\x80"), b("\xc1\xbf"),
      b("\xe0\x9f\xbf"), b("\xf0\x8f\xbf\xbf"), b("\xed\xa0\x80"), b("\xed\xbf\xbf"), b("\xf4\x90\x80\x80"),
      b("\xf5\x80\x80\x80"), b("\xf8\x88\x80\x80\x80"), b("\xff"), b("\xfe"), b("\xc2\x80"), b("\xc2\x9f"),
      b("\xc2\x85\xc2\xa0"), b("\xe2\x82\r"), b("\xc3\n"), b("\xf0\x9f\x7f"), b("\xe2\x82\xac\x1b"),
      b("\x7f"), b("\r\n"), b("\x1b[m"), b("\xe2\xe2\x82\xac"), b("\xc3\xc3\xa9"),
  };
  // The fills repeat after 2, 1 and 4 bytes. Cutting them at any position below can also split a
  // fill sequence: at 50 the last fill ends in E6 97, so the odd form then follows an unfinished
  // sequence.
  const std::vector<std::vector<uint8_t>> fills = {b("\xc3\xa9"), b("x"), b("\xe6\x97\xa5y")};
  int compared = 0;
  for (const auto& fill : fills) {
    std::vector<uint8_t> text;
    while (text.size() < 200) text.insert(text.end(), fill.begin(), fill.end());
    for (const auto& form : odd) {
      // The range 50 to 130 moves the form across the edges at 64, 96 and 128, starting far enough
      // ahead that the longest form crosses each one byte by byte.
      for (size_t at = 50; at <= 130; ++at) {
        std::vector<uint8_t> input(text.begin(), text.begin() + static_cast<long>(at));
        input.insert(input.end(), form.begin(), form.end());
        input.insert(input.end(), text.begin(), text.begin() + 60);
        // Four ends of input: with text after the form, right after the form, one byte short of
        // its end, and after its first byte. For a one-byte form the third cut drops the form
        // altogether, leaving only the fill.
        for (size_t cut : {input.size(), at + form.size(), at + form.size() - 1, at + 1}) {
          const std::vector<uint8_t> piece(input.begin(), input.begin() + static_cast<long>(cut));
          ASSERT_EQ(text_decode(piece, decoder), text_decode(piece, decode_text_scalar))
              << "form " << (&form - odd.data()) << " at " << at << " cut " << cut << " fill " << (&fill - fills.data());
          ++compared;
        }
      }
    }
  }
  // Random mixes, from every third byte on.
  const std::vector<std::vector<uint8_t>> words = {b("hello "), b("w\xc3\xb6rld "), b("\xe6\x97\xa5\xe6\x9c\xac "),
                                                   b("\xf0\x9f\x98\x80 "), b("\xce\xb5\xce\xbb "), b("\xe2\x82\xac" "1 ")};
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> input;
    const int n = static_cast<int>(random() % 60);
    for (int k = 0; k < n; ++k) {
      // About one piece in eight is odd, so that runs of valid text are long enough for whole
      // windows between the errors.
      const auto& piece = random() % 8 == 0 ? odd[random() % odd.size()] : words[random() % words.size()];
      input.insert(input.end(), piece.begin(), piece.end());
    }
    for (size_t start = 0; start <= input.size(); start += 3) {
      const std::vector<uint8_t> tail(input.begin() + static_cast<long>(start), input.end());
      ASSERT_EQ(text_decode(tail, decoder), text_decode(tail, decode_text_scalar)) << round;
      ++compared;
    }
  }
  // A floor against loops that quietly shrink: the edge loops alone make 3 fills * 38 forms * 81
  // positions * 4 cuts = 36936 comparisons.
  EXPECT_GT(compared, 10000);
}

TEST(VtUtf8, Avx512DecoderEqualsTheScalarDecoderOnWindowEdges) {
  // The decoder is called by name and not through dispatch, so the processor must be asked first;
  // running these instructions without support would end the process. The skip also returns from
  // the test.
  if (!avx512_text_decoder_usable()) GTEST_SKIP() << "no AVX-512 byte permutes here";
  expect_scalar_results_on_window_edges(decode_text_avx512);
}

TEST(VtUtf8, Avx2DecoderEqualsTheScalarDecoderOnWindowEdges) {
  if (!avx2_text_decoder_usable()) GTEST_SKIP() << "no AVX2 here";
  expect_scalar_results_on_window_edges(decode_text_avx2);
}

// Each line end is kept as a pair of its index in the codepoints and whether it was CR LF. Plain
// pairs give equality and readable failure output without asking anything of LineEnd.
struct DecodedLines {
  size_t consumed;
  std::vector<uint32_t> codepoints;
  std::vector<std::pair<uint32_t, bool>> ends;
  bool operator==(const DecodedLines&) const = default;
};

using LinesDecoder = size_t (*)(const uint8_t*, size_t, uint32_t*, size_t*, LineEnd*, size_t*);

// The decoder writes line ends into a fixed array of kMaxLineEnds, so it must stop by itself at
// that number. Only the first `found` entries are read, as the rest are not filled in.
DecodedLines lines_decode(const std::vector<uint8_t>& in, LinesDecoder decoder) {
  std::vector<uint32_t> out(in.size() + 1);
  LineEnd ends[kMaxLineEnds];
  size_t count = 99, found = 99;
  const size_t used = decoder(in.data(), in.size(), out.data(), &count, ends, &found);
  out.resize(count);
  DecodedLines result{used, out, {}};
  for (size_t k = 0; k < found; ++k) result.ends.emplace_back(ends[k].at, ends[k].crlf);
  return result;
}

// Binds the scalar text decoder to the shared line logic, giving it the LinesDecoder signature.
// This is the reference for the other line decoders.
size_t scalar_lines(const uint8_t* p, size_t n, uint32_t* out, size_t* count, LineEnd* ends, size_t* found) {
  return decode_lines_with(decode_text_scalar, p, n, out, count, ends, found);
}

TEST(VtUtf8, LineDecoderGoesPastLineEndsInMixedText) {
  struct Case {
    std::string input;
    size_t consumed;
    std::vector<std::pair<uint32_t, bool>> ends;
  };
  const std::string ascii_line(40, 'a');
  // An end's index counts codepoints, not bytes, and for CR LF it names the CR. In the first case
  // the output is w, ö, CR, LF, ö, x, LF, €, hence ends at 2 and 6, from 1 + 2 + 2 + 2 + 1 + 1 + 3
  // = 12 bytes. With 25 letters after the line end the next sequence is near enough, and all 2 + 2
  // + 25 + 2 = 31 bytes are taken; with 40 the decoder stops before the CR.
  const Case cases[] = {
      // Mixed text after the line end: passed, its bytes kept as codepoints.
      {"w\xc3\xb6\r\n\xc3\xb6x\n\xe2\x82\xac", 12, {{2, true}, {6, false}}},
      // Plain ASCII after it: left to the caller, unless a sequence comes
      // soon.
      {"\xc3\xb6\r\n" + ascii_line + "\xc3\xb6", 2, {}},
      {"\xc3\xb6\r\n" + std::string(25, 'a') + "\xc3\xb6", 31, {{1, true}}},
      // A lone CR, another control, the end of the input: they stop the text.
      {"\xc3\xb6\r\xc3\xb6", 2, {}},
      {"\xc3\xb6\n\t\xc3\xb6", 3, {{1, false}}},
      {"\xc3\xb6\r\n", 2, {}},
      // A sequence cut by the line end is invalid as anywhere else.
      {"\xe2\x82\n\xc3\xb6", 5, {{1, false}}},
  };
  for (const auto& c : cases) {
    const auto got = lines_decode(b(c.input), scalar_lines);
    EXPECT_EQ(got.consumed, c.consumed) << c.input;
    EXPECT_EQ(got.ends, c.ends) << c.input;
    EXPECT_EQ(got, lines_decode(b(c.input), decode_lines)) << c.input;
  }
  // No more than kMaxLineEnds in one call.
  std::string many;
  // Builds one line more than the limit, each 3 bytes long, with a sequence after the last so that
  // only the limit can stop the decoder. It passes kMaxLineEnds whole lines, then takes the 2
  // bytes of the next line's text and stops before its LF.
  for (size_t k = 0; k <= kMaxLineEnds; ++k) many += "\xc3\xb6\n";
  many += "\xc3\xb6";
  const auto got = lines_decode(b(many), decode_lines);
  EXPECT_EQ(got.ends.size(), kMaxLineEnds);
  EXPECT_EQ(got.consumed, 3 * kMaxLineEnds + 2);
  EXPECT_EQ(got, lines_decode(b(many), scalar_lines));
}

// The vector line decoders this processor runs give what the scalar one
// gives: line ends and odd forms (overlongs, surrogates, past U+10FFFF, cut
// sequences) on and around their window edges, and random bytes, cut at
// every point.
TEST(VtUtf8, VectorLineDecodersEqualTheScalarOne) {
  std::vector<LinesDecoder> decoders;
  if (avx2_text_decoder_usable()) decoders.push_back(decode_lines_avx2);
  if (avx512_text_decoder_usable()) decoders.push_back(decode_lines_avx512);
  if (decoders.empty()) GTEST_SKIP() << "no AVX2 here";
  const std::vector<std::vector<uint8_t>> odd = {
      b("\r\n"), b("\n"), b("\r"), b("\r\n\r\n"), b("\n\n"), b("\t"), b("\x1b["), b("\x7f"),
      b("\xc0\x80"), b("\xe0\x9f\xbf"), b("\xed\xa0\x80"), b("\xf4\x90\x80\x80"), b("\xf0\x8f\xbf\xbf"),
      b("\xe2\x82"), b("\xf0\x9f\x98"), b("\x80"), b("\xff"), b("\xc2\x85"), b("\xe2\x82\n"), b("\xc3\r\n"),
  };
  const std::vector<std::vector<uint8_t>> words = {b("hello "), b("w\xc3\xb6rld "), b("\xe6\x97\xa5\xe6\x9c\xac "),
                                                   b("\xf0\x9f\x98\x80 "), b("\xe2\x82\xac" "1 "), b("\r\n"),
                                                   b("\n"), b("ascii only text ")};
  int compared = 0;
  // A failed ASSERT returns only from this lambda, not from the test. Callers therefore check
  // HasFatalFailure after each call, or the loops would go on and repeat the failure for thousands
  // of inputs.
  const auto compare = [&](const std::vector<uint8_t>& input) {
    const DecodedLines expected = lines_decode(input, scalar_lines);
    for (LinesDecoder decoder : decoders) ASSERT_EQ(lines_decode(input, decoder), expected);
    ++compared;
  };
  // The pattern is 3 bytes long, which divides neither 32 nor 64, so successive windows begin at
  // different points of it, some of them between the two bytes of a sequence.
  std::vector<uint8_t> fill;
  while (fill.size() < 200) fill.insert(fill.end(), {0xd0, 0xbf, 'x'});
  for (const auto& form : odd) {
    for (size_t at = 50; at <= 130; ++at) {
      std::vector<uint8_t> input(fill.begin(), fill.begin() + static_cast<long>(at));
      input.insert(input.end(), form.begin(), form.end());
      input.insert(input.end(), fill.begin(), fill.begin() + 80);
      for (size_t cut : {input.size(), at + form.size(), at + form.size() - 1, at + 1}) {
        compare({input.begin(), input.begin() + static_cast<long>(cut)});
        if (HasFatalFailure()) return;
      }
    }
  }
  // Whether a line end is passed turns on a sequence just inside or just
  // past the 32 bytes after it, which a window may or may not hold.
  for (size_t at = 0; at <= 130; ++at) {
    for (const std::string_view end : {"\n", "\r\n"}) {
      // The fill begins with D0 BF, so the gap is the distance from the line end to that lead
      // byte. At 30 both bytes lie within the 32, at 31 only the lead byte does, and at 32 and 33
      // neither does.
      for (size_t gap = 30; gap <= 33; ++gap) {
        std::vector<uint8_t> input(fill.begin(), fill.begin() + static_cast<long>(at));
        input.insert(input.end(), end.begin(), end.end());
        input.insert(input.end(), gap, 'a');
        input.insert(input.end(), fill.begin(), fill.begin() + 90);
        compare(input);
        if (HasFatalFailure()) return;
      }
    }
  }
  std::mt19937 random(13);
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> input;
    const int n = static_cast<int>(random() % 80);
    for (int k = 0; k < n; ++k) {
      if (random() % 10 == 0) {
        input.push_back(static_cast<uint8_t>(random()));  // any byte at all
        continue;
      }
      const auto& piece = random() % 6 == 0 ? odd[random() % odd.size()] : words[random() % words.size()];
      input.insert(input.end(), piece.begin(), piece.end());
    }
    for (size_t start = 0; start <= input.size(); start += 5) {
      compare({input.begin() + static_cast<long>(start), input.end()});
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(compared, 10000);
}

// A text decoder that is handed random bytes gives what the scalar one gives,
// in every form this processor runs.
TEST(VtUtf8, EveryTextDecoderEqualsTheScalarOneOnRandomBytes) {
  std::vector<TextDecoder> decoders = {decode_text, decode_text_vector};
  if (avx2_text_decoder_usable()) decoders.push_back(decode_text_avx2);
  if (avx512_text_decoder_usable()) decoders.push_back(decode_text_avx512);
  std::mt19937 random(17);
  // Three bytes in four come from 0x80 to 0xF4, since 0x80 + 0x74 is 0xF4, the highest lead byte
  // valid in UTF-8. The others may take any value, controls included, and lengths run from 0 to
  // 199.
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> input(random() % 200);
    // Mostly bytes of sequences, so that valid ones occur between the rest.
    for (auto& byte : input) byte = static_cast<uint8_t>(random() % 4 == 0 ? random() : 0x80 + random() % 0x75);
    const auto expected = text_decode(input, decode_text_scalar);
    for (TextDecoder decoder : decoders) ASSERT_EQ(text_decode(input, decoder), expected) << round;
  }
}

// Reads two digits per byte, so "e282" becomes E2 82. A last digit without a partner is ignored,
// and testing i + 1 keeps an empty string from underflowing.
std::vector<uint8_t> from_hex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Holds a pointer so that the codepoints land in a vector the test owns and can read without
// reaching into the stream. Actions other than print are dropped.
struct Printed {
  std::vector<uint32_t>* out;
  void vt(const Action& a) {
    if (a.tag == ActionTag::print) out->push_back(a.value);
  }
};

// The stream's text path, split at every point, gives the codepoints of
// Python's incremental decoder with errors='replace' (testdata/make_utf8_corpus.py).
TEST(VtUtf8, StreamMatchesPythonAtEverySplit) {
  std::ifstream in(std::string(HALVANE_SOURCE_DIR) + "/engine/vt/testdata/utf8_corpus.txt");
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string hex, cps;
    fields >> hex >> cps;
    std::vector<uint8_t> input = from_hex(hex);
    input.push_back(' ');  // ends a sequence cut at the end, as the final flag does
    std::vector<uint32_t> expected;
    std::istringstream list(cps);
    for (std::string cp; std::getline(list, cp, ',');) {
      const uint32_t v = static_cast<uint32_t>(std::stoul(cp, nullptr, 16));
      if (!(v >= 0x80 && v <= 0x9F)) expected.push_back(v);  // C1 codepoints are not printed
    }
    expected.push_back(' ');
    // Includes both ends, where one of the two calls gets an empty span. Each split has its own
    // stream, so no pending bytes carry over from the previous one.
    for (size_t split = 0; split <= input.size(); ++split) {
      std::vector<uint32_t> printed;
      Stream<Printed> stream(Printed{&printed});
      stream.next_bytes(std::span(input).first(split));
      stream.next_bytes(std::span(input).subspan(split));
      ASSERT_EQ(printed, expected) << hex << " split " << split;
    }
    ++cases;
  }
  // Also catches a corpus that could not be opened: getline then fails at once, and without this
  // count the test would pass having compared nothing.
  EXPECT_EQ(cases, 400);
}

TEST(VtBase64, DecodesAndRefusesInvalidText) {
  struct Case {
    std::string_view text;
    std::string_view expected;  // "!" for -1
  };
  // Padding may be left out, and white space is skipped, but padding that is present must fit:
  // "aGVsbG8" ends in a group of three characters and takes one '=', so two are refused. A single
  // character carries 6 bits, too few for a byte. The URL alphabet's '-' is invalid here.
  const Case cases[] = {
      {"aGVsbG8=", "hello"}, {"aGVsbG8", "hello"}, {"aGk=", "hi"}, {"", ""}, {"YWJj", "abc"},
      {"aGV sbG8=", "hello"}, {"aGVs*G8=", "!"}, {"aGVsbG8==", "!"}, {"a", "!"}, {"=aGk", "!"}, {"aG=k", "!"},
      {"aGVsbG8-", "!"},
  };
  for (const Case& c : cases) {
    const auto* in = reinterpret_cast<const uint8_t*>(c.text.data());
    // The extra byte keeps the buffer from being empty for empty text. It is not part of the
    // promised maximum, so the bound below is checked against size() - 1.
    std::vector<uint8_t> out(halvane_simd_base64_max_length(in, c.text.size()) + 1);
    const ptrdiff_t n = halvane_simd_base64_decode(in, c.text.size(), out.data());
    if (c.expected == "!") {
      EXPECT_EQ(n, -1) << c.text;
    } else {
      // Has to be fatal, because a negative n would make the iterator range below invalid.
      ASSERT_GE(n, 0) << c.text;
      EXPECT_LE(static_cast<size_t>(n), out.size() - 1);
      EXPECT_EQ(std::string(out.begin(), out.begin() + n), c.expected) << c.text;
    }
  }
}

// An independent encoder, so that payloads can be checked without trusting the decoder under test.
// "hi" is 68 69, giving v = 0x686900 and the indexes 26, 6 and 36, that is "aGk", with '=' for the
// missing third byte. Missing bytes count as zero.
std::string encode_base64(const std::vector<uint8_t>& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t a = bytes[i], b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0, c = i + 2 < bytes.size() ? bytes[i + 2] : 0;
    const uint32_t v = (a << 16) | (b1 << 8) | c;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
  }
  return out;
}

struct Base64Result {
  ptrdiff_t n;
  std::vector<uint8_t> bytes;
  bool operator==(const Base64Result&) const = default;
};

// The buffer is exactly the promised maximum. On -1 or 0 the bytes are cleared, so two refusals
// compare equal whatever was written before the error, while n still tells a refusal from an empty
// result.
template <typename Decode>
Base64Result run_base64(std::string_view text, Decode decode) {
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  std::vector<uint8_t> out(halvane_simd_base64_max_length(in, text.size()));
  const ptrdiff_t n = decode(in, text.size(), out.data());
  EXPECT_LE(n, static_cast<ptrdiff_t>(out.size()));
  if (n > 0) out.resize(static_cast<size_t>(n));
  else out.clear();
  return {n, out};
}

// Every target decodes as the scalar state machine does: random payloads cut
// at every length, with white space and line breaks, and with each invalid
// or misplaced character at every position, on and around block edges.
TEST(VtBase64, EveryTargetEqualsTheScalarDecoder) {
  std::mt19937 random(11);
  std::vector<std::string> texts;
  std::vector<std::vector<uint8_t>> payloads;
  for (int i = 0; i < 40; ++i) {
    std::vector<uint8_t> bytes(random() % 120);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
    payloads.push_back(bytes);
    texts.push_back(encode_base64(bytes));
  }
  std::string wrapped = encode_base64(payloads[0]) + encode_base64(payloads[1]);
  // The step of 21 passes the inserted break and leaves 20 characters between breaks after "\n",
  // or 18 after " \r\n". It is longer than either insertion, so the loop ends although the string
  // grows.
  for (size_t at = 20; at < wrapped.size(); at += 21) wrapped.insert(at, random() % 2 ? "\n" : " \r\n");
  texts.push_back(wrapped);
  // Sixty bytes encode to 80 characters without padding, so the bad character visits each place in
  // a group and crosses the edges at 16, 32 and 64.
  const std::string base = encode_base64(std::vector<uint8_t>(60, 0xA5));
  for (char bad : {'*', '=', '-', ' ', '\0', '\x80', '\xff', '_'}) {
    for (size_t at = 0; at < base.size(); ++at) {
      std::string text = base;
      text[at] = bad;
      texts.push_back(text);
    }
  }
  int targets_tried = 0;
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    ++targets_tried;
    // Only the first texts have a payload, at the same index; the wrapped and damaged ones are
    // held against the scalar decoder alone. This check keeps the two decoders from agreeing on a
    // wrong answer.
    for (size_t k = 0; k < payloads.size(); ++k)
      ASSERT_EQ(run_base64(texts[k], halvane_simd_base64_decode).bytes, payloads[k]) << hwy::TargetName(target);
    for (const std::string& text : texts) {
      // Cutting at each length leaves final groups of one, two and three characters, and moves the
      // end of the input over every position in a block.
      for (size_t length = 0; length <= text.size(); ++length) {
        const std::string_view cut = std::string_view(text).substr(0, length);
        ASSERT_EQ(run_base64(cut, halvane_simd_base64_decode), run_base64(cut, base64_decode_scalar))
            << hwy::TargetName(target) << " " << cut;
      }
    }
  }
  hwy::SetSupportedTargetsForTest(0);
  EXPECT_GE(targets_tried, 2);
}

}  // namespace
}  // namespace halvane::vt
