// The application's registry of shared grids: surfaces whose font settings
// and size give the same key share one grid, counted by reference.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/config.h"
#include "font/codepoint_resolver.h"
#include "font/shared_grid.h"

namespace halvane::font {

class SharedGridSet {
 public:
  // Everything that decides a grid. Two keys are the same grid exactly when
  // they are equal, field by field; the hash only picks the bucket.
  struct Key {
    std::vector<discovery::Descriptor> descriptors;  // regular, bold, italic, bold italic runs
    std::array<size_t, kFaceStyleCount> style_ends{};
    CodepointMap codepoint_map;
    Metrics::ModifierSet metric_modifiers;
    FaceSize font_size;
    // These change rendering too, so they are part of the identity.
    uint8_t synthetic_styles = 0;
    std::array<bool, kFaceStyleCount> styles = {true, true, true, true};
    config::FreetypeLoadFlags load_flags;

    static Key from_config(const config::Config& config, FaceSize size);
    uint64_t hash() const;
    bool operator==(const Key& other) const;
  };

  // Every grid of the set draws its sprites with this face, which must
  // outlive the set.
  explicit SharedGridSet(const SpriteFace& sprite) : sprite_(sprite) {}
  ~SharedGridSet();
  SharedGridSet(const SharedGridSet&) = delete;
  SharedGridSet& operator=(const SharedGridSet&) = delete;

  struct Ref {
    const Key* key = nullptr;  // the stored key: give it back to deref
    SharedGrid* grid = nullptr;
  };
  // The grid for a configuration and size, built on first use.
  Result<Ref> ref(const config::Config& config, FaceSize size);
  // Drops one reference; the last one destroys the grid. Unknown keys are ignored.
  void deref(const Key* key);

  // The faces a grid is built with (exposed for tests).
  Result<Collection> collection(const Key& key);

  size_t count() const;
  uint32_t ref_count(const Key* key) const;

  // Tests turn system discovery off for hermetic collections.
  bool discover = true;

 private:
  struct KeyHash {
    size_t operator()(const Key& key) const { return size_t(key.hash()); }
  };
  struct ReffedGrid {
    std::unique_ptr<SharedGrid> grid;
    uint32_t ref = 0;
  };
  const SpriteFace& sprite_;
  mutable std::mutex lock_;
  std::unordered_map<Key, ReffedGrid, KeyHash> map_;
};

}  // namespace halvane::font
