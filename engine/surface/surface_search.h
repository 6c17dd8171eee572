// A running search of a surface's terminal: its thread and stop handle.
#pragma once

namespace halvane::surface {

// Destroying it stops and joins the search thread.
struct Search {
  virtual ~Search() = default;
};

}  // namespace halvane::surface
