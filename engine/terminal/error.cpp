/*
 * Maps each error code to a string literal, so the returned pointer stays valid for the whole run
 * and needs no freeing.
 */
#include "terminal/error.h"

namespace halvane::terminal {

const char* error_name(Error error) {
  switch (error) {
    case Error::None: return "None";
    case Error::OutOfMemory: return "OutOfMemory";
    case Error::OutOfSpace: return "OutOfSpace";
    case Error::NeedsRehash: return "NeedsRehash";
    case Error::StyleSetOutOfMemory: return "StyleSetOutOfMemory";
    case Error::StyleSetNeedsRehash: return "StyleSetNeedsRehash";
    case Error::StringAllocOutOfMemory: return "StringAllocOutOfMemory";
    case Error::HyperlinkSetOutOfMemory: return "HyperlinkSetOutOfMemory";
    case Error::HyperlinkSetNeedsRehash: return "HyperlinkSetNeedsRehash";
    case Error::HyperlinkMapOutOfMemory: return "HyperlinkMapOutOfMemory";
    case Error::GraphemeMapOutOfMemory: return "GraphemeMapOutOfMemory";
    case Error::GraphemeAllocOutOfMemory: return "GraphemeAllocOutOfMemory";
    case Error::InvalidUtf8: return "InvalidUtf8";
  }
  // Reached only for a value outside the enumerators. With no default case in the switch, a
  // compiler can warn when a new enumerator has no name here.
  return "Unknown";
}

}  // namespace halvane::terminal
