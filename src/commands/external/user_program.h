#pragma once
// Starting a program for the user (a browser through xdg-open, an editor, a
// terminal, the file manager) without waiting for it to end: only its start
// is watched, so that a program that cannot start (no display, nothing to
// open the file with) is still told as a failure, while one that goes on
// running (a browser run in the foreground) is left to run.

#include <chrono>
#include <optional>

#include "commands/runner/subprocess.h"

namespace kavel {

// How long a program has to fail at its start: one that cannot start at all
// has ended well within it.
inline constexpr std::chrono::milliseconds kStartWindow{3000};

// Starts the program (its streams the null device or ours, never pipes: a
// pipe would outlive us in what it starts) and waits until it ends or
// `window` has passed, whichever comes first. Its wait status when it ended;
// none while it runs on, reaped by a thread of its own once it ends. Throws
// AppError::io when the program cannot be started.
std::optional<int> start_for_user(const SpawnOptions& options, std::chrono::milliseconds window = kStartWindow);

}  // namespace kavel
