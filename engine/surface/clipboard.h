// A surface's traffic with the host's clipboards: copies of the selection,
// pastes, a program's OSC 52 reads and writes, and the requests still
// waiting for the host's answer.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "halvane.h"
#include "platform/error.h"
#include "surface/paste.h"
#include "surface/surface_clipboard_copy.h"
#include "surface/surface_clipboard_request.h"
#include "surface/surface_part.h"

namespace halvane::terminal {
class Selection;
}

namespace halvane::surface {

class Clipboard : SurfacePart {
 public:
  explicit Clipboard(Surface& surface) : SurfacePart(surface) {}

  // The selection's contents to each clipboard (caller holds the terminal mutex).
  Status copy_selection_to_clipboards(const terminal::Selection& selection,
                                      std::span<const halvane_clipboard_e> clipboards, CopyFormat format);
  // Asks the host to read a clipboard; whether it took the request.
  Result<bool> start_clipboard_request(halvane_clipboard_e clipboard, ClipboardRequest request);
  // Pasted text for the child; `unsafe` until the user confirmed it.
  Result<PasteResult> complete_clipboard_paste(std::string_view text, bool confirmed);
  // A program's OSC 52 write of Base64 data.
  Status clipboard_write(std::string_view data, halvane_clipboard_e clipboard);
  // The host's answer to read_clipboard or confirm_read_clipboard.
  void complete_clipboard_request(std::string_view text, void* request, bool confirmed);
  // Whether the request still waits for its answer: a program's read stops
  // waiting once a reply would reach anyone but the program that asked (a
  // process of the foreground ended or joined it, another group took it),
  // the terminal was reset (ESC c) or the child ended.
  bool clipboard_request_pending(const void* request);

  ClipboardRequests requests;

 private:
  // Whether a reply written now reaches the program that asked.
  bool still_asking(const ClipboardRequest& request);
  // A program's question is put to the host only when it is known who
  // asked, and one at a time: an open question whose asker is gone is
  // withdrawn for the new one, one still asking keeps it out.
  bool may_ask(const ClipboardRequest& request);
};

}  // namespace halvane::surface
