// A surface's search of its terminal: the search thread while one runs,
// started, steered and stopped by the search bindings. Its events go to the
// renderer (highlights) and the host (match count, selected index).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/error.h"
#include "surface/surface_part.h"

namespace halvane::surface {

class Search : SurfacePart {
 public:
  explicit Search(Surface& surface);
  // Stops and joins a running search.
  ~Search();

  // A needle starts or steers the search, an empty one stops it. Whether
  // anything was done.
  Result<bool> needle(std::string_view needle);
  // 0 next, 1 previous; false when no search runs.
  Result<bool> navigate(uint8_t direction);
  // Stops a running search; whether one ran.
  bool stop();
  bool running() const { return run_ != nullptr; }

  // The search thread and its state, known only to the search's own code.
  struct Run;

 private:
  std::unique_ptr<Run> run_;
};

}  // namespace halvane::surface
