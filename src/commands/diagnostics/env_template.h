#pragma once
// ".env.example" for a project: the variable names of its ".env" and
// ".env.local", never their values, so the template can be shared.

#include <string>

namespace kavel {

// Writes the names, each followed by "=" and a line feed, in first-seen order
// (".env" before ".env.local") to path/.env.example, replacing the whole file,
// and returns that text. Throws AppError::other("No .env found or it has no
// variables") when there is no name, AppError::io when the write fails.
std::string generate_env_example(const std::string& path);

}  // namespace kavel
