#pragma once
// The steps of analyze_dir, one per ecosystem, in the order they run.

#include "commands/analyzer/analyzer_fs.h"
#include "db/records.h"

namespace kavel::analyzer {

void analyze_node(const Folder& dir, ProjectAnalysis& a);
void analyze_rust(const Folder& dir, ProjectAnalysis& a);
void analyze_go(const Folder& dir, ProjectAnalysis& a);
void analyze_python(const Folder& dir, ProjectAnalysis& a);
void analyze_ruby(const Folder& dir, ProjectAnalysis& a);
void analyze_php(const Folder& dir, ProjectAnalysis& a);
void analyze_java(const Folder& dir, ProjectAnalysis& a);
void analyze_docker(const Folder& dir, ProjectAnalysis& a);
void analyze_env(const Folder& dir, ProjectAnalysis& a);
void analyze_prisma(const Folder& dir, ProjectAnalysis& a);

// "Fill": the field takes the text only while it is empty.
inline void fill(std::string& field, std::string_view text) {
  if (field.empty()) field = text;
}

}  // namespace kavel::analyzer
