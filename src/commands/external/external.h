#pragma once
// Opening other applications from a project: an editor, the file manager, a
// terminal emulator (plain or running a command), a page in the browser,
// and the clipboard.

#include <optional>
#include <string>
#include <vector>

namespace kavel {

// `editor` is "vscode", "cursor" or "zed".
void open_in_editor(const std::string& path, const std::string& editor);
// Shows the item in the file manager (FileManager1), else opens its folder.
void open_in_finder(const std::string& path);
// `terminal_app` is a name of the terminal table; "" or "Terminal" picks the
// first one installed.
void open_in_terminal(const std::string& path, const std::string& terminal_app);
void open_terminal_with_command(const std::string& path, const std::string& terminal_app,
                                const std::string& command);
void open_index_html(const std::string& root_path);
bool project_has_index_html(const std::string& root_path);
// Only http:// and https:// addresses are opened.
void open_url(const std::string& url);
void copy_to_clipboard(const std::string& text);

// The pieces above, exposed for their tests.

// 'text' with every "'" written as '\''.
std::string shell_quote(const std::string& text);
// "cd " + the quoted folder + " && " + the command.
std::string command_line_in(const std::string& folder, const std::string& command);
// The names of the terminal table, in the order "Terminal" tries them.
std::vector<std::string> terminal_names();
// The argv that starts `terminal` in the absolute folder `folder`, running
// `command` there when given. Throws the refusal for a name not in the table.
std::vector<std::string> terminal_argv(const std::string& terminal, const std::string& folder,
                                       const std::optional<std::string>& command);
// "file:///..." with every byte outside the unreserved set percent-encoded.
std::string file_uri(const std::string& absolute_path);

}  // namespace kavel
