// Clipboard reads the engine asked the host for, and what a program's
// OSC 52 clipboard access turns into. A request record goes to the host as
// an opaque pointer; only records still pending on the surface are taken
// back, so a stale or foreign pointer from the host is never dereferenced.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "config/enums.h"
#include "halvane.h"
#include "termio/asker.h"

namespace halvane::surface {

struct ClipboardRequest {
  halvane_clipboard_request_e kind = HALVANE_CLIPBOARD_REQUEST_PASTE;
  halvane_clipboard_e clipboard = HALVANE_CLIPBOARD_STANDARD;  // an OSC 52 request's; standard for a paste
  // The host was already asked to confirm this request: an unconfirmed
  // answer now is the user's refusal, never a reason to ask again.
  bool confirmation_asked = false;
  // A program's read: who asked; the question goes once a reply would
  // reach anyone else.
  termio::Asker asker{};
};

class ClipboardRequests {
 public:
  // A new pending record; its address is what the host gets.
  ClipboardRequest* add(const ClipboardRequest& request);
  // The pending record behind the host's pointer, or null.
  ClipboardRequest* find(const void* pointer) const;
  void remove(const ClipboardRequest* request);
  size_t size() const { return pending_.size(); }
  // The pending request of this kind, or null (a program's read: there is
  // at most one).
  ClipboardRequest* find_kind(halvane_clipboard_request_e kind) const;

 private:
  std::unordered_map<const void*, std::unique_ptr<ClipboardRequest>> pending_;
};

// What the host's answer to a program's clipboard read does.
enum class Osc52ReadAnswer : uint8_t {
  reply,    // the text goes to the program
  confirm,  // the host asks the user first
  refuse,   // the program gets nothing
};
Osc52ReadAnswer osc52_read_answer(config::ClipboardAccess clipboard_read, bool confirmed, bool confirmation_asked);

// The program's Base64 payload decoded, up to its first NUL; none when it
// is not Base64 (its length must be a multiple of 4). A payload cut short
// by misplaced padding keeps what was decoded before it.
std::optional<std::string> decode_osc52(std::string_view data);

// The reply to a clipboard read: ESC ] 52 ; letter ; Base64 ESC \.
std::string osc52_reply(halvane_clipboard_e clipboard, std::string_view text);

// OSC 52 names a clipboard by letter: c standard, s selection, p primary.
char osc52_letter(halvane_clipboard_e clipboard);

}  // namespace halvane::surface
