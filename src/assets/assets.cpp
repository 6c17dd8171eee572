#include "assets/assets.h"

namespace kavel::assets {

// Until the page build is wired in, the binary carries no assets.
const Asset* find(std::string_view) { return nullptr; }

}  // namespace kavel::assets
