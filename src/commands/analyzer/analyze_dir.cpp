#include "commands/analyzer/analyze_dir.h"

#include "commands/analyzer/rules.h"

namespace kavel::analyzer {

void analyze_dir(const Folder& dir, ProjectAnalysis& analysis) {
  analyze_node(dir, analysis);
  analyze_rust(dir, analysis);
  analyze_go(dir, analysis);
  analyze_python(dir, analysis);
  analyze_ruby(dir, analysis);
  analyze_php(dir, analysis);
  analyze_java(dir, analysis);
  analyze_docker(dir, analysis);
  analyze_env(dir, analysis);
  analyze_prisma(dir, analysis);
}

}  // namespace kavel::analyzer
