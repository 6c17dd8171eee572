// What the two halves of the CSI dispatch share: the warnings and the
// action builders.
#pragma once

#include <cstdint>

#include "vt/action.h"
#include "vt/parser.h"

namespace halvane::vt::csi {

inline constexpr const char* kScope = "stream";

// text + the sequence in its CSI form.
void warn_csi(const char* text, const CsiRecord& csi);
// "ignoring unimplemented CSI <letter> with intermediates: " + the bytes.
void warn_intermediates(char letter, const CsiRecord& csi);
void emit(ActionSink& sink, ActionTag tag, uint32_t value = 0, bool flag = false);

// The finals of modes, reports and keyboard protocols: h l c n p q t } and
// the forms of m r s u that carry intermediates.
void dispatch_modes_and_reports(const CsiRecord& csi, ActionSink& sink);

}  // namespace halvane::vt::csi
