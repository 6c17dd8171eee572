/*
 * Decides from the text of a path alone whether it is an agent config file, in which category, and
 * for which tool; the disk is not consulted. Both the category and the tool query build a
 * PathFacts and run an ordered list of rules over it, where the first match wins. The two lists
 * are independent, so a tool is named even for a path that has no category. Comparisons ignore
 * ASCII case.
 */
#include "commands/files/ai_config_rules.h"

#include <array>
#include <initializer_list>
#include <vector>

#include "commands/files/path_rules.h"
#include "common/utf8.h"

namespace kavel::files {

namespace {

constexpr std::array<std::string_view, 12> kTextExtensions = {
    "md", "mdc", "txt", "json", "jsonc", "yml", "yaml", "toml", "js", "jsx", "ts", "tsx"};

// Only A to Z change, so the bytes of multi-byte UTF-8 characters stay as they are and the locale
// plays no part.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool is_one_of(std::string_view value, std::initializer_list<std::string_view> options) {
  for (auto option : options) {
    if (value == option) return true;
  }
  return false;
}

// The values the rules look at: N (lower-cased components joined with "/"),
// F (the lower-cased file name) and whether the name has a text extension.
struct PathFacts {
  std::vector<std::string> components;
  std::string n;
  std::string f;
  bool has_file_name = false;
  bool text = false;

  // ".Cursor/Rules/Style.mdc" gives n ".cursor/rules/style.mdc", f "style.mdc" and text true.
  explicit PathFacts(std::string_view relative_path) {
    components = path_components(relative_path);
    for (auto& part : components) {
      // The stored component keeps its case, which is why has_skills_component lowers it again.
      part = utf8_lossy(part);
      if (!n.empty()) n += '/';
      n += ascii_lower(part);
    }
    // A path ending in one of these names no file, as "docs/.." does; f then stays empty and no
    // category is given.
    if (!components.empty() && !is_one_of(components.back(), {"/", ".", ".."})) {
      has_file_name = true;
      f = ascii_lower(components.back());
    }
    text = has_text_config_extension(relative_path);
  }

  // The prefix must be written in lower case, since n is.
  bool under(std::string_view prefix) const { return path_has_prefix(n, prefix); }

  bool has_skills_component() const {
    for (const auto& part : components) {
      if (ascii_lower(part) == "skills") return true;
    }
    return false;
  }
};

// The order settles overlaps: ".claude/commands/skills/x.md" is Commands because that rule comes
// before the skills one, and "skills/claude.md" is Skills, not Instructions.
std::optional<std::string_view> category_of(const PathFacts& p) {
  if (!p.has_file_name) return std::nullopt;
  const auto& f = p.f;
  const auto& n = p.n;
  if (is_one_of(f, {"mcp.json", ".mcp.json"})) return "MCP";
  if ((p.under(".claude/commands") || p.under(".opencode/commands")) && p.text) return "Commands";
  if ((p.under(".claude/agents") || p.under(".opencode/agents")) && p.text) return "Agents";
  if (f == "skill.md") return "Skills";
  if (p.has_skills_component() && p.text) return "Skills";
  if (is_one_of(f, {".clinerules", ".cursorrules", ".windsurfrules"})) return "Rules";
  if (p.under(".cursor/rules") && p.text) return "Rules";
  if (p.under(".github/instructions") && f.ends_with(".instructions.md")) return "Rules";
  // ".clinerules" may be a file, matched by name above, or a folder, whose text files are matched
  // here.
  for (auto folder : {".windsurf/rules", ".continue/rules", ".clinerules", ".roo/rules"}) {
    if (p.under(folder) && p.text) return "Rules";
  }
  // These compare the whole path, so they hold only at the project root: "sub/.codex/config.toml"
  // is not recognised.
  if (is_one_of(n, {"tui.json", "tui.jsonc", "opencode.json", "opencode.jsonc", ".aider.conf.yml",
                    ".aider.conf.yaml", ".codex/config.toml"})) {
    return "Settings";
  }
  if (p.under(".continue") && f.starts_with("config.")) return "Settings";
  if ((p.under(".agents") || p.under(".claude") || p.under(".codex")) &&
      is_one_of(f, {"settings.json", "settings.local.json"})) {
    return "Settings";
  }
  if ((p.under(".opencode/plugins") || p.under(".opencode/tools")) && p.text) return "Settings";
  // The bare names count at any depth, the Copilot file only at its exact path.
  if (is_one_of(f, {"agents.md", "claude.md", "gemini.md", "conventions.md"}) ||
      n == ".github/copilot-instructions.md") {
    return "Instructions";
  }
  return std::nullopt;
}

// Order matters here too: ".cursor/mcp.json" is MCP, not Cursor, and ".claude/agents/gemini.md" is
// Claude because that test comes before the Gemini one.
std::string_view tool_of(const PathFacts& p) {
  const auto& f = p.f;
  if (is_one_of(f, {"mcp.json", ".mcp.json"})) return "MCP";
  if (f == "claude.md" || p.under(".claude")) return "Claude";
  if (f == ".cursorrules" || p.under(".cursor")) return "Cursor";
  if (p.under(".github")) return "Copilot";
  if (f == "gemini.md" || p.under(".gemini")) return "Gemini";
  if (f == "agents.md" || p.under(".codex")) return "Codex";
  if (is_one_of(f, {"tui.json", "tui.jsonc", "opencode.json", "opencode.jsonc"}) ||
      p.under(".opencode")) {
    return "OpenCode";
  }
  if (f == ".windsurfrules" || p.under(".windsurf")) return "Windsurf";
  if (p.under(".continue")) return "Continue";
  if (f == ".clinerules" || p.under(".clinerules")) return "Cline";
  if (p.under(".roo")) return "Roo";
  if (f.starts_with(".aider.") || f == "conventions.md") return "Aider";
  return "General";
}

}  // namespace

bool has_text_config_extension(std::string_view path) {
  const auto parts = path_components(path);
  if (parts.empty() || is_one_of(parts.back(), {"/", ".", ".."})) return false;
  const std::string_view name = parts.back();
  const auto dot = name.rfind('.');
  // A name that only begins with "." has no extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  // Only the part after the last dot counts: "a.md.bak" gives "bak", and "a." gives an empty
  // extension that matches nothing.
  const std::string extension = ascii_lower(name.substr(dot + 1));
  for (auto text : kTextExtensions) {
    if (extension == text) return true;
  }
  return false;
}

std::optional<std::string> is_ai_config_file(std::string_view relative_path) {
  // The view outlives the temporary PathFacts because it refers to a string literal.
  const auto category = category_of(PathFacts(relative_path));
  if (!category) return std::nullopt;
  return std::string(*category);
}

std::string ai_config_tool(std::string_view relative_path) {
  return std::string(tool_of(PathFacts(relative_path)));
}

}  // namespace kavel::files
