#pragma once
// The steps of analyze_dir, one per ecosystem, in the order they run.

#include <filesystem>

#include "db/records.h"

namespace kavel::analyzer {

void analyze_node(const std::filesystem::path& dir, ProjectAnalysis& a);
void analyze_rust(const std::filesystem::path& dir, ProjectAnalysis& a);
void analyze_go(const std::filesystem::path& dir, ProjectAnalysis& a);
void analyze_python(const std::filesystem::path& dir, ProjectAnalysis& a);
void analyze_ruby(const std::filesystem::path& dir, ProjectAnalysis& a);
void analyze_php(const std::filesystem::path& dir, ProjectAnalysis& a);
void analyze_java(const std::filesystem::path& dir, ProjectAnalysis& a);
void analyze_docker(const std::filesystem::path& dir, ProjectAnalysis& a);
void analyze_env(const std::filesystem::path& dir, ProjectAnalysis& a);
void analyze_prisma(const std::filesystem::path& dir, ProjectAnalysis& a);

// "Fill": the field takes the text only while it is empty.
inline void fill(std::string& field, std::string_view text) {
  if (field.empty()) field = text;
}

}  // namespace kavel::analyzer
