// What build is running, as the build system describes it.
#pragma once

namespace halvane::build_info {

const char* version();   // semantic version with channel and commit
const char* optimize();  // the build type, e.g. "Debug"

}  // namespace halvane::build_info
