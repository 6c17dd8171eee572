#pragma once
// Where the tests find the checkout's data files and the build's programs.
// The values are compiled in one file that CMake writes for each build, so
// that no other file's compilation depends on where the checkout is: a build
// in another clone takes every other object from the compiler cache.

namespace test_paths {
const char* source_dir();
const char* binary_dir();
const char* ui_dist();
const char* resources_build_dir();
const char* replay_program();
const char* vt_testdata();
const char* termio_testdata();
}  // namespace test_paths

#define DOVRIN_SOURCE_DIR (::test_paths::source_dir())
#define DOVRIN_BINARY_DIR (::test_paths::binary_dir())
#define DOVRIN_UI_DIST (::test_paths::ui_dist())
#define HALVANE_SOURCE_DIR (::test_paths::source_dir())
#define HALVANE_BINARY_DIR (::test_paths::binary_dir())
#define HALVANE_RESOURCES_BUILD_DIR (::test_paths::resources_build_dir())
#define HALVANE_REPLAY (::test_paths::replay_program())
#define VT_TESTDATA (::test_paths::vt_testdata())
#define TERMIO_TESTDATA (::test_paths::termio_testdata())
