// Maps executed control bytes and finished ESC and CSI sequences to handler
// actions; what cannot be used is logged and dropped.
#pragma once

#include <cstdint>

#include "vt/action.h"
#include "vt/parser.h"

namespace halvane::vt {

// The one fixed action of a C0 control byte, or null for the others (which
// do nothing or are logged): lets the stream skip the dispatch for them.
const Action* c0_action(uint8_t byte);
// A C0 (below 0x80) or C1 (0x80-0x9F) control byte.
void dispatch_execute(uint8_t byte, ActionSink& sink);
void dispatch_esc(const EscRecord& esc, ActionSink& sink);
void dispatch_csi(const CsiRecord& csi, ActionSink& sink);

}  // namespace halvane::vt
