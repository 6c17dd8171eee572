/*
 * Searches the command's text for destructive forms, first as plain substrings and then with two
 * looser scans. One scan splits the text into words to collect rm's options, the other follows
 * each ">" past blanks to its target. The first match decides, and quoting is not interpreted.
 */
#include "commands/runner/dangerous_command.h"

#include <array>
#include <string_view>
#include <vector>

namespace kavel {
namespace {

// Matched with case and blanks as written: the blank after "sudo" keeps "sudoers" from matching.
constexpr std::array<std::string_view, 9> kPatterns = {
    "rm -rf", "sudo ", "chmod -R", "chown -R", "docker system prune", "DROP DATABASE", "drop database", "> /dev/", "mkfs"};

bool is_separator(char c) { return c == ';' || c == '&' || c == '|' || c == '(' || c == ')' || c == '\n'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The text's words, a run of separators ("&&", ";") standing as one word.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  for (std::size_t i = 0; i < text.size();) {
    if (is_blank(text[i])) {
      ++i;
      continue;
    }
    // A word also ends where separators begin or stop, so "ls&&rm -r" gives "ls", "&&", "rm",
    // "-r".
    const bool separator = is_separator(text[i]);
    std::size_t end = i;
    while (end < text.size() && !is_blank(text[end]) && is_separator(text[end]) == separator) ++end;
    words.push_back(text.substr(i, end - i));
    i = end;
  }
  return words;
}

// rm with a recursive and a force option, each in any of its spellings and
// places among the command's words.
bool removes_tree_by_force(std::string_view command) {
  const std::vector<std::string_view> words = words_of(command);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word != "rm" && !word.ends_with("/rm")) continue;
    bool recursive = false, force = false;
    // The first character is enough to tell, as a word is all separators or has none. Stopping
    // there keeps the options of the next command from counting for this rm.
    for (std::size_t j = i + 1; j < words.size() && !is_separator(words[j].front()); ++j) {
      const std::string_view option = words[j];
      // What follows "--" is an operand, even a file named "-f".
      if (option == "--") break;
      if (option == "--recursive") recursive = true;
      if (option == "--force") force = true;
      // Only short options get past here, and their letters may be bundled: "-vfr" sets both
      // flags, "-r" just one.
      if (option.size() < 2 || option[0] != '-' || option[1] == '-') continue;
      recursive = recursive || option.find_first_of("rR") != std::string_view::npos;
      force = force || option.find('f') != std::string_view::npos;
    }
    if (recursive && force) return true;
  }
  return false;
}

bool redirects_to_device(std::string_view command) {
  // Each ">" is tried in turn: in ">> /dev/sda" the first is followed by another ">", and the
  // second matches.
  for (std::size_t at = command.find('>'); at != std::string_view::npos; at = command.find('>', at + 1)) {
    std::size_t next = at + 1;
    while (next < command.size() && is_blank(command[next])) ++next;
    if (command.substr(next).starts_with("/dev/")) return true;
  }
  return false;
}

}  // namespace

bool is_dangerous_command(const std::string& command) {
  for (std::string_view pattern : kPatterns)
    if (command.find(pattern) != std::string::npos) return true;
  return removes_tree_by_force(command) || redirects_to_device(command);
}

}  // namespace kavel
