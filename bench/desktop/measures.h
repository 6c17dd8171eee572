#pragma once
// The three things a user of a terminal pays for, measured on the screen's
// pixels and the terminal process's /proc entries.

#include <string>
#include <utility>
#include <vector>

#include "bench/desktop/payloads.h"
#include "bench/desktop/terminals.h"

namespace desktop_bench {

struct Latency {
  std::vector<double> ms;          // every key, in order
  std::vector<double> series_p50;  // the median of each series
  int lost = 0;                    // keys whose echo never showed within 2 s
  double read_ms = 0;              // the median read of the cells: how late a change may be seen
  // Each key timed to the display's frame that first showed it (the read's
  // own time left out), not to the read's answer.
  bool frame_timed = false;
};
// Where the keys go: the tty echoes them into `cat`, or bash's line editor
// at its prompt does.
enum class Typing { into_cat, at_prompt };
// The desktop's keyboard types there, `series` times `keys` keys ('a' and
// BackSpace in turn, so the same cell changes each time); each key's time
// from its handing on (the desktop's typing returned) until the pixels
// around the cursor first change (the frame that showed the change, where
// the display tells when it showed each frame read). With `every_ms` 0 each key follows the
// last one's echo after a pause of up to 17 ms; otherwise keys come at that
// rhythm, as a typist's do (a key whose echo came later goes at once).
Latency key_latency(const Desk& desk, const Terminal& terminal, int series, int keys, Typing typing,
                    int every_ms = 0);

struct Idle {
  double cpu_percent = 0;  // of one core
  double wakeups_per_second = 0;
};
// What the process spends over `seconds` while nothing changes on its screen.
Idle idle_cost(pid_t pid, double seconds);
// The same of the terminal and, over the same span, the compositor's
// (`first`, `second`): a blinking cursor costs both.
std::pair<Idle, Idle> idle_cost_with(pid_t pid, pid_t compositor, double seconds);

struct Throughput {
  double mb_per_second = 0;   // payload bytes over the time until the last screen showed
  double cpu_seconds = 0;     // the terminal process's, until it went quiet
  double compositor_cpu_seconds = 0;  // the compositor's over the same time
  double shown_after_cat = 0; // seconds between cat's exit and the screen after it showing
  double busy_after_cat = 0;  // seconds between cat's exit and the process going quiet
  bool stopped = false;       // cat was interrupted at the time limit: the rate is an upper bound
  std::string final_cursor;   // "row;column" the terminal reports once the payload is shown
};
// `cat FILE` in the terminal, timed from the command to the pixels of the
// screen printed after it. `idle_percent` is the process's own idle rate,
// over which it counts as busy. A cat that runs longer than `max_seconds`
// is interrupted with Ctrl+C.
Throughput throughput(const Desk& desk, const Terminal& terminal, const Payload& payload, double idle_percent,
                      double max_seconds);

// The compositor's CPU, in % of a core, while the benchmark reads the
// strip that `throughput` watches as often as it does, with nothing
// changing on the terminal's screen: what the reads alone cost it.
double compositor_reading_cost(const Desk& desk, const Terminal& terminal, double seconds);

// The page's idle call, asked every 20 ms while `line` runs in dovrin's
// terminal and for half a second after: its longest answer, and how many
// calls got none.
struct CallTimes {
  double longest_ms = 0;
  int unanswered = 0;
};
CallTimes page_calls_during(const Dovrin& dovrin, const std::string& line);

double percentile(std::vector<double> values, double fraction);

}  // namespace desktop_bench
