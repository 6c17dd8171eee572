#pragma once
// The page's terminal commands: each hands its work to the main loop, where
// the terminal host keeps one view per project. Errors are thrown as AppError.

#include <cstdint>
#include <string>

#include "commands/terminal/terminal_host.h"

namespace kavel::terminal {

inline constexpr const char* kNulInPath = "The project path contains an invalid null byte.";
inline constexpr const char* kNotCreated = "Halvane could not create the embedded terminal.";
inline constexpr const char* kRequestDropped = "the terminal request was dropped before it ran";
inline constexpr const char* kBoxOutOfRange =
    "The terminal box is out of range: x, y, width and height must be numbers within 100000 pixels, and width "
    "and height not negative.";
// Far beyond any window, in page pixels.
inline constexpr double kMaxBoxPixels = 100000;

// `host` is null when no desktop window exists (headless). Shows the
// project's terminal at the page's box (page pixels from the window's
// top-left corner) and waits for the main loop to have done it. A box that
// is not a number, negative in size or beyond any window is refused.
void show_embedded_terminal(TerminalHost* host, const std::string& window, int64_t project_id,
                            const std::string& working_directory, double x, double y, double width,
                            double height);
// Queue the hide or the end of the project's terminal and return at once
// (headless: nothing to do).
void hide_embedded_terminal(TerminalHost* host, int64_t project_id);
void reset_embedded_terminal(TerminalHost* host, int64_t project_id);
// The project's terminal's last frame as a PNG data URL, once the main loop
// has it; "" without one (headless too). The page shows it in the box while
// something covers the view.
std::string embedded_terminal_frame(TerminalHost* host, int64_t project_id);
// The text the project's terminal shows, a line a row, once the main loop
// has it; "" without a terminal (headless too).
std::string embedded_terminal_text(TerminalHost* host, int64_t project_id);
// The page of `window` answers the host's wait `id` for its next frame
// (headless, or from a window with no view: nothing to do).
void page_frame_drawn(TerminalHost* host, const std::string& window, int64_t id);

}  // namespace kavel::terminal
