/*
 * Formats a log line and passes it through a replaceable sink, kept in an atomic pointer so that
 * it can be swapped while other threads write.
 */
#include "terminal/log.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace halvane::terminal::log {
namespace {

void stderrSink(Level level, std::string_view scope, std::string_view text) {
  const char* word = level == Level::error ? "error" : level == Level::warning ? "warning" : "info";
  std::string line(word);
  if (!scope.empty() && scope != "default") {
    line.push_back('(');
    line.append(scope);
    line.push_back(')');
  }
  line.append(": ");
  line.append(text);
  line.push_back('\n');
  // The whole line goes out in one call rather than piece by piece.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::atomic<Sink> sink{stderrSink};

}  // namespace

// A null sink brings back standard error, so write can call the stored pointer unchecked.
void setSink(Sink s) { sink.store(s != nullptr ? s : stderrSink); }

void write(Level level, std::string_view scope, std::string_view text) { sink.load()(level, scope, text); }

}  // namespace halvane::terminal::log
