// Bytes in, the actions the parser hands its handler and the lines it logs
// out, for the cases in cases/dispatch/*.txt (the format is in the README
// there).
#include "vt/dispatch.h"

#include <gtest/gtest.h>

#include "platform/testing/case_file.h"
#include "vt/stream.h"
#include "platform/testing/process_state.h"
#include "vt/testing/action_recorder.h"
#include "test_paths.h"

namespace halvane::vt {
namespace {

using ::halvane::testing::CaseBlock;
using halvane::testing::LogCapture;
using testing::Recorder;
using Lines = std::vector<std::string>;

// Holds both what a case expects and what a run produced, so the two compare field by field.
struct Result {
  Lines actions;
  Lines log;
};

Result run(std::string_view input) {
  // The capture is opened before the stream exists, so lines logged while the bytes are parsed
  // land in it.
  LogCapture log;
  Result r;
  // The recorder writes through a pointer into r, so r must be declared before the stream and
  // outlive it.
  Stream<Recorder> stream(Recorder{&r.actions});
  stream.next_bytes({reinterpret_cast<const uint8_t*>(input.data()), input.size()});
  r.log = log.lines();
  return r;
}

class VtDispatchCases : public ::testing::TestWithParam<CaseBlock> {};

TEST_P(VtDispatchCases, Match) {
  const CaseBlock& c = GetParam();
  ASSERT_TRUE(c.error.empty()) << c.error;
  const std::string* input = nullptr;
  Result expected;
  for (const auto& f : c.fields) {
    // Only the first in: field matches here; a second one falls to the last branch and fails the
    // case.
    if (f.key == "in" && input == nullptr) {
      input = &f.value;
    } else if (f.key == "action") {
      expected.actions.push_back(f.value);
    } else if (f.key == "log") {
      expected.log.push_back(f.value);
    } else {
      ADD_FAILURE_AT(c.file.c_str(), f.line) << "a dispatch case takes one in: and any action: and log: lines, not "
                                             << f.key << ":";
      return;
    }
  }
  if (input == nullptr) {
    ADD_FAILURE_AT(c.file.c_str(), c.line) << "the case has no in: line";
    return;
  }
  const ::testing::ScopedTrace trace(c.file.c_str(), c.line, ::halvane::testing::show_bytes(*input));
  const Result r = run(*input);
  // Both checks are EXPECT, so a case reports a wrong action list and a wrong log together. Order
  // counts, and a case without log: lines demands that nothing was logged.
  EXPECT_EQ(r.actions, expected.actions);
  EXPECT_EQ(r.log, expected.log);
}

// Each block read from the case files becomes one test, named by its id.
INSTANTIATE_TEST_SUITE_P(Files, VtDispatchCases,
                         ::testing::ValuesIn(::halvane::testing::read_case_files(std::string(HALVANE_SOURCE_DIR) + "/engine/vt/cases/dispatch")),
                         [](const auto& info) { return info.param.id; });

}  // namespace
}  // namespace halvane::vt
