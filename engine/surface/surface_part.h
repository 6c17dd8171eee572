// What each of a surface's collaborators (keys, pointer, links, clipboard,
// selection, search) is built on: the surface it works for, fixed for its
// life, through which it reaches the terminal and the host.
#pragma once

namespace halvane {
class Surface;
}

namespace halvane::surface {

class SurfacePart {
 public:
  SurfacePart(const SurfacePart&) = delete;
  SurfacePart& operator=(const SurfacePart&) = delete;

 protected:
  explicit SurfacePart(Surface& surface) : s_(surface) {}
  ~SurfacePart() = default;

  Surface& s_;
};

}  // namespace halvane::surface
