#pragma once
// What a process costs, read from /proc: CPU time of all its threads,
// how often they went to sleep (each sleep is a later wake-up), and its
// resident size.

#include <sys/types.h>

#include <cstdint>

namespace desktop_bench {

struct ThreadTotals {
  uint64_t cpu_ns = 0;    // sum of every live thread's run time (schedstat)
  uint64_t sleeps = 0;    // sum of voluntary context switches
};

// The live threads' totals; threads that already ended are not in it.
ThreadTotals thread_totals(pid_t pid);

// User and system time of the whole process, ended threads included, in
// seconds (clock-tick resolution).
double process_cpu_seconds(pid_t pid);

// Resident size in MiB; 0 when the process is gone.
double resident_mib(pid_t pid);

// The resident memory only this process holds, in MiB: anonymous and
// shared-memory pages, without the file pages of its code and fonts, which
// the page cache shares with every process mapping them.
double private_mib(pid_t pid);

}  // namespace desktop_bench
