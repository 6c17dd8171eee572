/*
 * Builds the action names from the list that makes the enum, so tags index them directly.
 */
#include "vt/action.h"

namespace halvane::vt {

const Action kBlankAction{};

const char* action_name(ActionTag tag) {
  static constexpr const char* kNames[] = {
#define HALVANE_VT_NAME(name) #name,
      HALVANE_VT_ACTIONS(HALVANE_VT_NAME)
#undef HALVANE_VT_NAME
  };
  return kNames[static_cast<int>(tag)];
}

}  // namespace halvane::vt
