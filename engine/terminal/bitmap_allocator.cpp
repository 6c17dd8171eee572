/*
 * Searches a bitmap of 64-bit words for a run of free chunks and clears the bits it claims. The
 * run length picks the search: up to 64 chunks must fit in one word, longer runs spread over
 * several. Both clear bits only once the whole run is known to be free, so a failed search leaves
 * the bitmap as it was.
 */
#include "terminal/bitmap_allocator.h"

namespace halvane::terminal::bitmap_allocator {
namespace {

constexpr uint64_t kAll = ~uint64_t{0};

uint64_t low_mask(uint64_t bits) { return bits >= 64 ? kAll : (uint64_t{1} << bits) - 1; }

// Runs of up to 64 chunks lie inside one word.
std::optional<uint64_t> find_in_word(uint64_t* words, uint64_t count, uint64_t n) {
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t& word = words[i];
    if (word == 0) continue;
    if (n == 1) {
      const int d = std::countr_zero(word);
      word &= ~(uint64_t{1} << d);
      return i * 64 + static_cast<uint64_t>(d);
    }
    // Positions where n consecutive free bits start.
    uint64_t starts = word;
    // Bit p survives when bits p to p + s are free. With bits 0, 1, 4, 5, 6 and n = 3, bits 0, 4,
    // 5 survive s = 1 and only bit 4 survives s = 2.
    for (uint64_t s = 1; s < n && starts != 0; ++s) starts &= word >> s;
    if (starts == 0) continue;
    const int d = std::countr_zero(starts);
    word &= ~(low_mask(n) << d);
    return i * 64 + static_cast<uint64_t>(d);
  }
  return std::nullopt;
}

// Longer runs start in the top bits of a word and continue through the next ones.
std::optional<uint64_t> find_across_words(uint64_t* words, uint64_t count, uint64_t n) {
  uint64_t i = 0;
  while (i < count) {
    const uint64_t a = static_cast<uint64_t>(std::countl_one(words[i]));
    if (a == 0) {
      ++i;
      continue;
    }
    uint64_t rest = n - a;
    uint64_t j = i + 1;
    bool resume = false;
    while (rest > 64) {
      if (j >= count) return std::nullopt;
      if (words[j] != kAll) {
        resume = true;
        break;
      }
      rest -= 64;
      ++j;
    }
    if (resume) {
      // The word that broke the run may itself start one in its top bits, so the search goes on
      // there, not after it.
      i = j;
      continue;
    }
    if (j >= count) return std::nullopt;
    const uint64_t need = low_mask(rest);
    if ((words[j] & need) != need) {
      i = j;
      continue;
    }
    words[i] &= a == 64 ? 0 : low_mask(64 - a);
    for (uint64_t k = i + 1; k < j; ++k) words[k] = 0;
    words[j] &= ~need;
    return i * 64 + (64 - a);
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint64_t> find_free_chunks(uint64_t* words, uint64_t count, uint64_t n) {
  if (n == 0) return std::nullopt;
  return n <= 64 ? find_in_word(words, count, n) : find_across_words(words, count, n);
}

}  // namespace halvane::terminal::bitmap_allocator
