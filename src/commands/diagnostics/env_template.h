#pragma once
// ".env.example" for a project: the variable names of its ".env" and
// ".env.local", never their values, so the template can be shared.

#include <string>

namespace kavel {

// Writes the names, each followed by "=" and a line feed, to path/.env.example
// and returns that text: every key the old template had, in its order, then
// the new ones of ".env" and ".env.local" in first-seen order. Only files
// inside the project are read. The file is replaced whole, with mode 0644
// under the umask. Throws AppError::other("No .env found or it has no
// variables") when the environment files name nothing, AppError::other when
// the old template is read-only, AppError::io when the write fails.
std::string generate_env_example(const std::string& path);

}  // namespace kavel
