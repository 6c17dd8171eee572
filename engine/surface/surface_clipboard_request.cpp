/*
 * Holds clipboard requests while the host works on them and translates between OSC 52 payloads and
 * plain text. Each record is owned by a map keyed by its own address, so a pointer coming back
 * from the host is looked up as a plain key and used only when it matches. The policy function and
 * the codec functions hold no state and do not touch the map.
 */
#include "surface/surface_clipboard_request.h"

#include "vt/base64.h"

namespace halvane::surface {

ClipboardRequest* ClipboardRequests::add(const ClipboardRequest& request) {
  // The record gets its own heap allocation so its address stays the same when the map rehashes.
  auto record = std::make_unique<ClipboardRequest>(request);
  ClipboardRequest* pointer = record.get();
  pending_.emplace(pointer, std::move(record));
  return pointer;
}

ClipboardRequest* ClipboardRequests::find(const void* pointer) const {
  const auto it = pending_.find(pointer);
  return it == pending_.end() ? nullptr : it->second.get();
}

// Destroys the record, so the pointer must not be dereferenced afterwards. An address that is not
// pending is ignored.
void ClipboardRequests::remove(const ClipboardRequest* request) { pending_.erase(request); }

// Scans in the map's unspecified order, so with several pending requests of one kind it is open
// which one comes back.
ClipboardRequest* ClipboardRequests::find_kind(halvane_clipboard_request_e kind) const {
  for (const auto& [pointer, record] : pending_) {
    if (record->kind == kind) return record.get();
  }
  return nullptr;
}

Osc52ReadAnswer osc52_read_answer(config::ClipboardAccess clipboard_read, bool confirmed, bool confirmation_asked) {
  switch (clipboard_read) {
    case config::ClipboardAccess::allow: return Osc52ReadAnswer::reply;
    case config::ClipboardAccess::deny: return Osc52ReadAnswer::refuse;
    case config::ClipboardAccess::ask:
      // Confirmation is tested before confirmation_asked, because a user's yes arrives with both
      // set.
      if (confirmed) return Osc52ReadAnswer::reply;
      return confirmation_asked ? Osc52ReadAnswer::refuse : Osc52ReadAnswer::confirm;
  }
  return Osc52ReadAnswer::refuse;
}

std::optional<std::string> decode_osc52(std::string_view data) {
  if (data.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(data.size() / 4 * 3);
  for (size_t i = 0; i < data.size(); i += 4) {
    uint8_t v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      // The table yields 0 to 63 for a digit, 64 for '=' and 255 for anything else, which rejects
      // the whole payload.
      v[k] = vt::kBase64Values[static_cast<uint8_t>(data[i + k])];
      if (v[k] == 255) return std::nullopt;
      if (v[k] == 64) {
        ++padding;
      } else if (padding > 0) {
        padding = 4;  // a character after '=': padding out of place
      }
    }
    // Padding belongs in the last one or two places of a group; a bad
    // group ends the payload where it went wrong.
    if (padding > 2 || (padding >= 1 && v[3] != 64) || (padding == 2 && v[2] != 64)) break;
    // For "aGk=" the values are 26, 6, 36 and 64; the padding counts as zero bits, and the one '='
    // leaves two bytes, "hi".
    const uint32_t bits = (uint32_t{v[0]} << 18) | (uint32_t{v[1]} << 12) |
                          (uint32_t{v[2] == 64 ? 0u : v[2]} << 6) | (v[3] == 64 ? 0u : v[3]);
    out.push_back(static_cast<char>(bits >> 16));
    if (padding < 2) out.push_back(static_cast<char>(bits >> 8));
    if (padding < 1) out.push_back(static_cast<char>(bits));
    // Nothing may follow a padded group.
    if (padding > 0) break;
  }
  // The host receives a C string: it ends at the first NUL.
  if (const size_t nul = out.find('\0'); nul != std::string::npos) out.resize(nul);
  return out;
}

char osc52_letter(halvane_clipboard_e clipboard) {
  switch (clipboard) {
    case HALVANE_CLIPBOARD_SELECTION: return 's';
    case HALVANE_CLIPBOARD_PRIMARY: return 'p';
    case HALVANE_CLIPBOARD_STANDARD: break;
  }
  return 'c';
}

std::string osc52_reply(halvane_clipboard_e clipboard, std::string_view text) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "\x1b]52;";
  out += osc52_letter(clipboard);
  out += ';';
  out.reserve(out.size() + (text.size() + 2) / 3 * 4 + 2);
  size_t i = 0;
  for (; i + 3 <= text.size(); i += 3) {
    // The casts to uint8_t keep a byte such as 0xff from being sign-extended over its neighbours'
    // bits.
    const uint32_t bits = (uint32_t{static_cast<uint8_t>(text[i])} << 16) |
                          (uint32_t{static_cast<uint8_t>(text[i + 1])} << 8) | static_cast<uint8_t>(text[i + 2]);
    out += kAlphabet[(bits >> 18) & 63];
    out += kAlphabet[(bits >> 12) & 63];
    out += kAlphabet[(bits >> 6) & 63];
    out += kAlphabet[bits & 63];
  }
  // One leftover byte gives two digits and "==", two give three digits and "=": "hi" becomes
  // "aGk=".
  if (const size_t rest = text.size() - i; rest > 0) {
    uint32_t bits = uint32_t{static_cast<uint8_t>(text[i])} << 16;
    if (rest == 2) bits |= uint32_t{static_cast<uint8_t>(text[i + 1])} << 8;
    out += kAlphabet[(bits >> 18) & 63];
    out += kAlphabet[(bits >> 12) & 63];
    out += rest == 2 ? kAlphabet[(bits >> 6) & 63] : '=';
    out += '=';
  }
  out += "\x1b\\";
  return out;
}

}  // namespace halvane::surface
