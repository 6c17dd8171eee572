#include "commands/git/git_status.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "commands/git/git_guard.h"
#include "commands/git/tool_run.h"
#include "commands/projects/git_flags.h"
#include "common/app_error.h"
#include "common/text.h"
#include "common/utf8.h"
#include "db/remote_address.h"

namespace kavel {
namespace {

constexpr std::size_t kListedFiles = 50;

// The text after its first `count` characters (UTF-8 code points).
std::string_view drop_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (; count > 0 && i < text.size(); --count) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(i);
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A signed decimal 64-bit number with an optional leading "+" or "-"; 0 when
// the word is anything else.
int64_t number_or_zero(std::string_view word) {
  if (word.starts_with('+')) {
    word.remove_prefix(1);
    if (word.empty() || word.front() < '0' || word.front() > '9') return 0;
  }
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size()) return 0;
  return value;
}

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = text.find_first_not_of(kAsciiSpace);
  while (pos != std::string_view::npos) {
    const std::size_t end = text.find_first_of(kAsciiSpace, pos);
    words.push_back(text.substr(pos, end == std::string_view::npos ? end : end - pos));
    pos = end == std::string_view::npos ? end : text.find_first_not_of(kAsciiSpace, end);
  }
  return words;
}

void fill_status_listing(GitStatus& status, std::string_view listing) {
  if (listing.empty()) return;
  const auto lines = split_lines(listing);
  status.uncommitted_count = static_cast<int64_t>(lines.size());
  for (std::size_t i = 0; i < lines.size() && i < kListedFiles; ++i) {
    const std::string_view line = lines[i];
    // Two status columns and a blank come before the path.
    const std::string_view file = char_count(line) > 3 ? drop_chars(line, 3) : line;
    status.uncommitted_files.emplace_back(trim_unicode_space(file));
  }
}

}  // namespace

ProjectGit::ProjectGit(const std::filesystem::path& folder) {
  try {
    prefix_ = guarded_git_prefix(folder);
  } catch (const AppError& e) {
    refusal_ = e.text();
  }
}

ProjectGit::Result ProjectGit::run(const std::vector<std::string>& args) const {
  if (refusal_) throw AppError::other(*refusal_);
  std::vector<std::string> argv = prefix_;
  const std::vector<std::string> guarded = guarded_arguments(args);
  argv.insert(argv.end(), guarded.begin(), guarded.end());
  tools::ToolOutput run;
  try {
    run = tools::run_tool(argv);
  } catch (const AppError& e) {
    throw AppError::other("git could not be started: " + e.cause());
  }
  if (run.overran) throw AppError::other(tools::overran_text("git " + args.front(), kToolDeadline));
  if (!run.succeeded()) return {std::nullopt, git_error_text(run.err)};
  return {utf8_lossy(run.out), ""};
}

std::string ProjectGit::status_listing() const {
  const Result listing = run({"status", "--porcelain"});
  if (!listing.out) throw AppError::other("git cannot read this repository: " + listing.error);
  return *listing.out;
}

GitStatus get_git_status(const std::string& path) {
  GitStatus status;
  if (!is_git_repository(path)) return status;
  const ProjectGit git(path);
  // A run that fails leaves its fields empty; one that cannot run at all
  // (refused, not started, too slow) fails the whole status.
  const auto trimmed = [&](const std::vector<std::string>& args) {
    return std::string(trim_unicode_space(git.run(args).out.value_or("")));
  };

  status.branch = trimmed({"rev-parse", "--abbrev-ref", "HEAD"});
  status.remote_url = without_user_info(trimmed({"remote", "get-url", "origin"}));

  // Only the end is trimmed: a line's first status column may be a blank.
  fill_status_listing(status, trim_end_unicode_space(git.status_listing()));

  const std::string log = trimmed({"log", "-1", "--format=%cI%n%s"});
  const auto log_lines = split_lines(log);
  if (log_lines.size() > 0) status.last_commit_at = log_lines[0];
  if (log_lines.size() > 1) status.last_commit_message = log_lines[1];

  const std::string counts = trimmed({"rev-list", "--left-right", "--count", "HEAD...@{upstream}"});
  const auto words = words_of(counts);
  if (words.size() > 0) status.ahead = number_or_zero(words[0]);
  if (words.size() > 1) status.behind = number_or_zero(words[1]);

  const auto stash = git.run({"stash", "list"}).out;
  status.has_stash = stash && !trim_unicode_space(*stash).empty();

  status.is_repo = true;
  return status;
}

std::string get_git_diff_summary(const std::string& path) {
  if (!is_git_repository(path)) return "";
  const ProjectGit git(path);
  if (const auto summary = git.run({"diff", "--stat", "HEAD"}).out) return std::string(trim_unicode_space(*summary));
  // Without a commit there is no HEAD to compare with; a repository git
  // cannot read at all says why here.
  git.status_listing();
  return "";
}

}  // namespace kavel
