#pragma once
// What every benchmark shares: timing, peak memory, the reference programs
// run as child processes, and the rows of the table `make bench` prints
// (measure, ours, reference, ratio).

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing/scratch_dir.h"

namespace bench {

// A fresh folder under the temporary folder, removed at the end.
using halvane::testing::ScratchDir;

// Median wall time of `runs` calls of `body`, in milliseconds.
double median_ms(int runs, const std::function<void()>& body);

struct ChildRun {
  double ms = 0;
  double peak_mib = 0;  // the child's peak resident size
  int exit_code = -1;
};
// Runs a program (no shell) with standard input and output from/to files
// ("" for the null device) and waits for it.
ChildRun run_child(const std::vector<std::string>& argv, const std::string& stdin_path = "",
                   const std::string& stdout_path = "");
// Median time of `runs` runs of the program.
double median_child_ms(int runs, const std::vector<std::string>& argv, const std::string& stdin_path = "",
                       const std::string& stdout_path = "");

// Growth of this process's peak resident size while `body` runs, in MiB.
struct Measured {
  double ms = 0;
  double peak_growth_mib = 0;
};
Measured measure_once(const std::function<void()>& body);

// One row of the table: printed at once, and appended to the file named by
// DOVRIN_BENCH_ROWS (tab-separated) for `make bench`'s closing table.
// `unit` follows the figures ("ms", "MiB"); a smaller figure is better.
void row(const std::string& measure, double ours, double reference, const std::string& unit,
         const std::string& reference_name);

// A program found next to this benchmark's build folder (the build's root).
std::filesystem::path build_root();

}  // namespace bench
