#include "platform/regex.h"

#include <oniguruma.h>

#include <utility>

// Wraps Oniguruma so that its handles have one owner each and its codes become the engine's
// errors. Regex::compile yields a Regex, whose search fills a new Region with the positions of the
// match and its groups; both free their handle when destroyed. Constants repeated outside the
// library are compared with its own here, so a difference stops the build.
static_assert(halvane::regex::kOptionCaptureGroup == ONIG_OPTION_CAPTURE_GROUP);
static_assert(halvane::regex::kNoPosition == ONIG_REGION_NOTPOS);

namespace halvane::regex {
namespace {

// The table macro expands to one case per entry, so a value listed twice does not compile.
Error error_for_code(int code) {
  switch (code) {
#define HALVANE_REGEX_CASE(value, name) \
  case value:                           \
    return Error::name;
    HALVANE_REGEX_ERRORS(HALVANE_REGEX_CASE)
#undef HALVANE_REGEX_CASE
    case -30:
      return Error::InvalidArgument;
  }
  return Error::Unknown;
}

// Tells a search that ran into one of its limits from one that failed in another way.
bool gave_up(int code) {
  return code == ONIGERR_RETRY_LIMIT_IN_MATCH_OVER || code == ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER ||
         code == ONIGERR_MATCH_STACK_LIMIT_OVER || code == ONIGERR_SUBEXP_CALL_LIMIT_IN_SEARCH_OVER;
}

}  // namespace

Result<int> convert_error(int code) {
  if (code >= 0) return code;
  // 0 stands for Unknown in the table; it is never a library error code.
  if (code == 0) return code;
  return error_for_code(code);
}

Status initialize_library() {
  OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
  auto result = convert_error(onig_initialize(encodings, 1));
  if (!result) return result.error();
  return {};
}

// The source is left with null, which its destructor skips, so the region is freed once.
Region::Region(Region&& other) noexcept : region_(std::exchange(other.region_, nullptr)) {}

Region& Region::operator=(Region&& other) noexcept {
  if (this != &other) {
    // The 1 frees the region itself along with its arrays.
    if (region_) onig_region_free(static_cast<OnigRegion*>(region_), 1);
    region_ = std::exchange(other.region_, nullptr);
  }
  return *this;
}

Region::~Region() {
  if (region_) onig_region_free(static_cast<OnigRegion*>(region_), 1);
}

int Region::count() const { return region_ ? static_cast<OnigRegion*>(region_)->num_regs : 0; }
// Needs a region and an index below count(). A group that took no part in the match has
// kNoPosition.
int Region::begin(int i) const { return static_cast<OnigRegion*>(region_)->beg[i]; }
int Region::end(int i) const { return static_cast<OnigRegion*>(region_)->end[i]; }

Regex& Regex::operator=(Regex&& other) noexcept {
  if (this != &other) {
    if (handle_) onig_free(static_cast<regex_t*>(handle_));
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Regex::~Regex() {
  if (handle_) onig_free(static_cast<regex_t*>(handle_));
}

Result<Regex> Regex::compile(std::string_view pattern, unsigned options) {
  Regex regex;
  regex_t* handle = nullptr;
  // An empty view may hold a null pointer, so a real address is put in its place.
  auto start = reinterpret_cast<const OnigUChar*>(pattern.empty() ? "" : pattern.data());
  int code = onig_new(&handle, start, start + pattern.size(), options, ONIG_ENCODING_UTF8,
                      ONIG_SYNTAX_ONIGURUMA, nullptr);
  regex.handle_ = code == ONIG_NORMAL ? handle : nullptr;
  if (code != ONIG_NORMAL) {
    auto converted = convert_error(code);
    return converted ? Error::Unknown : converted.error();
  }
  return regex;
}

Result<Region> Regex::search(std::string_view text) const { return search(text, 0, kRetryLimitInSearch); }

Result<Region> Regex::search(std::string_view text, size_t start_at, unsigned long retry_limit_in_search) const {
  // A start equal to the size is allowed, since an empty match can lie at the very end.
  if (!handle_ || start_at > text.size()) return Error::InvalidArgument;
  Region region;
  region.region_ = onig_region_new();
  if (!region.region_) return Error::Memory;
  OnigMatchParam* param = onig_new_match_param();
  if (!param) return Error::Memory;
  onig_initialize_match_param(param);
  onig_set_retry_limit_in_match_of_match_param(param, kRetryLimitInMatch);
  onig_set_retry_limit_in_search_of_match_param(param, retry_limit_in_search);

  auto start = reinterpret_cast<const OnigUChar*>(text.empty() ? "" : text.data());
  auto end = start + text.size();
  // The subject begins at the start of the text even when the search begins later, so look-behind
  // sees what comes before start_at and positions count from the start of the text.
  int code = onig_search_with_param(static_cast<regex_t*>(handle_), start, end, start + start_at, end,
                                    static_cast<OnigRegion*>(region.region_), ONIG_OPTION_NONE, param);
  // Released before the result is examined, so that every return below has already given it back.
  onig_free_match_param(param);
  if (code >= 0) return region;
  // A search that used up its limits is reported as no match, so a costly pattern cannot be told
  // from one that does not occur.
  if (gave_up(code)) return Error::Mismatch;
  return convert_error(code).error();
}

}  // namespace halvane::regex
