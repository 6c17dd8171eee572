/*
 * Maps each image error to the fixed text that callers put into their log lines.
 */
#include "renderer/image_error.h"

namespace halvane::renderer::image {

const char* error_name(Error error) {
  switch (error) {
    case Error::None: return "None";
    case Error::OutOfMemory: return "OutOfMemory";
    case Error::Overflow: return "Overflow";
    case Error::ShortData: return "ShortData";
    case Error::ZeroSize: return "ZeroSize";
    case Error::SwizzleError: return "SwizzleError";
    case Error::UploadFailed: return "UploadFailed";
    case Error::DecodeError: return "DecodeError";
    case Error::TooLarge: return "TooLarge";
    case Error::PlacementMissingPlacement: return "PlacementMissingPlacement";
    case Error::PlacementGridOutOfBounds: return "PlacementGridOutOfBounds";
  }
  // Reached only by a value outside the enumerators; leaving out a default case lets compilers
  // warn when a new error has no name here.
  return "Unknown";
}

}  // namespace halvane::renderer::image
