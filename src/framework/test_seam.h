#pragma once
// The product's one test seam, off unless DOVRIN_TEST_SEAM names a folder
// (a test's own). Two things a test cannot get through the product's own
// interfaces: the windows' bridge URLs in desktop mode, where only the web
// views hold them, and an answer to a file dialog headless, where there is
// no dialog to show. CONTRIBUTING.md ("The test seam") says how tests use it.

#include <optional>
#include <string>
#include <vector>

namespace kavel::framework::test_seam {

// Writes "main URL\nlauncher URL\n", the lines headless mode prints, to the
// folder's `windows` file, whole (written beside it, then renamed).
void write_window_urls(const std::string& main_url, const std::string& launcher_url);

// The non-empty lines of the folder's `dialog` file: what a headless file
// dialog picks (no line: the user cancelled). Nothing without the seam or
// the file.
std::optional<std::vector<std::string>> dialog_pick();

}  // namespace kavel::framework::test_seam
