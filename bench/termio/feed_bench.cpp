// The app's own output path without the pty: the desktop benchmark's
// payloads (20 MiB each) fed in reads of 1 KiB to the terminal's I/O side
// (lock, stream, stream handler, terminal) on this thread, as the pty read
// thread feeds it; the best CPU seconds per MB of five fresh terminals.
// What the read thread pays in the kernel and beside the renderer is the
// desktop benchmark's.
//   make bench-feed [BENCH_ARGS="sgr cursor"] (ascii, sgr, cjk, cursor; all by default)
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "bench/desktop/payloads.h"
#include "bench/support/bench_table.h"
#include "bench/support/termio_options.h"
#include "termio/termio.h"

namespace {

using namespace halvane;

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Surface : termio::SurfaceLink {};

}  // namespace

int main(int argc, char** argv) {
  bench::ScratchDir work;
  auto payloads = desktop_bench::make_payloads(work.path(), 20, 20);
  std::vector<std::string> wanted(argv + 1, argv + argc);
  config::Config config = config::clone(config::default_config());
  for (const auto& payload : payloads) {
    std::string key = payload.name.substr(0, payload.name.find_first_of(" /"));
    for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), key) == wanted.end()) continue;
    std::ifstream in(payload.file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
      std::mutex mutex;
      Surface surface;
      termio::Termio::Options o = dovrin_bench::termio_options(config, mutex, surface, {"/bin/true"});
      o.size.screen = {1200, 800};  // 120 x 40, the payloads' screen
      auto t = termio::Termio::create(std::move(o));
      if (!t) return 1;
      const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
      const double start = thread_seconds();
      for (size_t at = 0; at < bytes.size(); at += 1024)
        (*t)->apply_pty_output({data + at, std::min<size_t>(1024, bytes.size() - at)});
      best = std::min(best, thread_seconds() - start);
    }
    std::printf("%-8s %.4f CPU s per MB  %.1f MB/s\n", key.c_str(), best / (double(bytes.size()) / 1e6),
                double(bytes.size()) / 1e6 / best);
  }
  return 0;
}
