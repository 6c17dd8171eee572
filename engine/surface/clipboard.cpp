// The surface's traffic with the host's clipboards.
#include "surface/clipboard.h"

#include <mutex>
#include <new>
#include <vector>

#include "platform/log.h"
#include "renderer/thread.h"
#include "surface/action.h"
#include "surface/embedded_app.h"
#include "surface/embedded_surface.h"
#include "surface/surface.h"
#include "terminal/terminal.h"
#include "termio/termio.h"

namespace halvane::surface {

using terminal::Selection;

namespace {

// The viewport back to the active area (caller holds the terminal mutex).
void scroll_to_bottom(Surface& s) {
  s.io->terminal.screen().page_list.scroll(terminal::PageList::Scroll::to_active());
  s.wake_renderer_or_log();
}

// Built anew for each copy, so a copy uses the configuration as it stands at that moment.
CopySettings copy_settings(const Surface::DerivedConfig& config) {
  CopySettings settings;
  settings.trim_trailing_spaces = config.clipboard_trim_trailing_spaces;
  settings.codepoint_map = copy_codepoint_map(config.clipboard_codepoint_map);
  return settings;
}

// Hands the contents to the host's write_clipboard; the C array and the
// strings it points at live only for the call.
void write_to_host(Surface& s, halvane_clipboard_e clipboard, const std::vector<ClipboardContent>& items,
                   bool confirm) {
  const auto& host = s.rt_app->callbacks();
  // A host without the callback is not an error: the write is silently skipped.
  if (host.write_clipboard == nullptr) return;
  std::vector<halvane_clipboard_item> array;
  try {
    // Reserving up front puts the one allocation inside the try; the push_back calls below then
    // stay within the capacity and cannot throw.
    array.reserve(items.size());
  } catch (const std::bad_alloc&) {
    log::err("surface", "error setting clipboard string clipboard=.%s err=error.OutOfMemory",
             clipboard_name(clipboard));
    return;
  }
  for (const auto& item : items) array.push_back({item.mime.c_str(), item.data.c_str()});
  host.write_clipboard(s.rt_surface->userdata, clipboard, array.data(), array.size(), confirm);
}

// Writes bytes for the child; a read-only surface drops them in queue_io.
void write_to_child(Surface& s, std::string_view bytes, bool locked) {
  // A message that cannot be built is logged and its bytes are lost; the caller is not told.
  auto message = termio::write_req(bytes);
  if (!message) {
    log::err("surface", "error writing to child err=error.%s", error_name(message.error()));
    return;
  }
  s.queue_io(*message, locked);
}

}  // namespace

Status Clipboard::copy_selection_to_clipboards(const Selection& selection,
                                               std::span<const halvane_clipboard_e> clipboards, CopyFormat format) {
  // The selection is formatted once and the same items go to each clipboard. A formatting error
  // returns before the host is called, so no clipboard is changed by a failed copy.
  auto items = format_selection(s_.io->terminal, selection, format, copy_settings(s_.config));
  if (!items) return items.error();
  for (const halvane_clipboard_e clipboard : clipboards) write_to_host(s_, clipboard, *items, false);
  return {};
}

Result<bool> Clipboard::start_clipboard_request(halvane_clipboard_e clipboard, ClipboardRequest request) {
  // The deny setting stops programs, not the user: a paste request passes here whatever
  // clipboard-read says.
  if (request.kind != HALVANE_CLIPBOARD_REQUEST_PASTE && s_.config.clipboard_read == config::ClipboardAccess::deny) {
    log::info("surface", "application attempted to read clipboard, but 'clipboard-read' is set to deny");
    return false;
  }
  if (request.kind == HALVANE_CLIPBOARD_REQUEST_OSC_52_READ && !may_ask(request)) return false;
  const auto& host = s_.rt_app->callbacks();
  if (host.read_clipboard == nullptr) return false;
  ClipboardRequest* pending = nullptr;
  try {
    // The request is registered before the host is called, because its address is the token the
    // host answers with and complete_clipboard_request() looks it up. It stays registered if the
    // host takes it and is removed again if the host declines.
    pending = requests.add(request);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  if (host.read_clipboard(s_.rt_surface->userdata, clipboard, pending)) return true;
  requests.remove(pending);
  return false;
}

Result<PasteResult> Clipboard::complete_clipboard_paste(std::string_view text, bool confirmed) {
  if (text.empty()) return PasteResult::empty;
  // Declared outside the lock's scope so that the writes can be queued after the mutex is
  // released. The bracketed-paste mode is read and the viewport moved under the lock.
  PastePlan plan;
  {
    std::lock_guard lock(*s_.mutex);
    const bool bracketed = s_.io->terminal.modes.get(terminal::modes::mode::bracketed_paste);
    plan = plan_paste(text, confirmed, bracketed,
                      {s_.config.clipboard_paste_protection, s_.config.clipboard_paste_bracketed_safe});
    // Any other result leaves before the scroll, so a paste still waiting for confirmation does
    // not move the viewport.
    if (plan.result != PasteResult::written) return plan.result;
    scroll_to_bottom(s_);
  }
  for (const std::string& piece : plan.writes) write_to_child(s_, piece, false);
  return PasteResult::written;
}

// Refused or undecodable data is logged and still returns success, since neither is a fault of the
// surface. With the setting at ask, the host gets confirm = true; otherwise the text is written
// without a question.
Status Clipboard::clipboard_write(std::string_view data, halvane_clipboard_e clipboard) {
  if (s_.config.clipboard_write == config::ClipboardAccess::deny) {
    log::info("surface", "application attempted to write clipboard, but 'clipboard-write' is set to deny");
    return {};
  }
  const auto decoded = decode_osc52(data);
  if (!decoded) {
    log::info("surface", "application sent invalid base64 data for OSC 52");
    return {};
  }
  write_to_host(s_, clipboard, {{"text/plain", *decoded}}, s_.config.clipboard_write == config::ClipboardAccess::ask);
  return {};
}

bool Clipboard::clipboard_request_pending(const void* pointer) {
  // The pointer is only looked up, not dereferenced, so a token whose request is already removed
  // simply counts as not pending.
  const ClipboardRequest* request = requests.find(pointer);
  if (request == nullptr) return false;
  return request->kind != HALVANE_CLIPBOARD_REQUEST_OSC_52_READ || still_asking(*request);
}

bool Clipboard::still_asking(const ClipboardRequest& request) {
  // An unknown asker never matches, and both tests here need no lock. After them the terminal
  // mutex is taken, so callers must not hold it.
  if (s_.child_exited || !request.asker.known()) return false;
  std::lock_guard lock(*s_.mutex);
  return s_.io->asker() == request.asker;
}

bool Clipboard::may_ask(const ClipboardRequest& request) {
  if (!request.asker.known()) {
    log::info("surface", "clipboard read refused: no program in the foreground could be told to have asked");
    return false;
  }
  // For example, program A asks and ends, then B asks: A's request is removed and B's goes ahead.
  // While A still reads the terminal, B is refused instead.
  if (ClipboardRequest* open = requests.find_kind(HALVANE_CLIPBOARD_REQUEST_OSC_52_READ)) {
    if (still_asking(*open)) {
      log::info("surface", "clipboard read refused: a program's clipboard question is already open");
      return false;
    }
    requests.remove(open);  // its asker is gone; the host's answer to it finds nothing
  }
  return true;
}

void Clipboard::complete_clipboard_request(std::string_view value, void* pointer, bool confirmed) {
  // Paths that leave the switch by break reach the removal at the end. The two early returns
  // follow a question put to the user: the request then stays registered, and the same pointer
  // comes back with the second answer.
  ClipboardRequest* request = requests.find(pointer);
  if (request == nullptr) {
    log::warn("embedded_window", "clipboard request completed that is not pending, ignored");
    return;
  }
  const auto& host = s_.rt_app->callbacks();
  // Returns false when the host cannot ask, and the request is then dropped. The flag is set
  // before the call because an answer from inside it reads the flag and may remove the request;
  // nothing may touch request after the call.
  const auto ask_host = [&] {
    if (host.confirm_read_clipboard == nullptr) return false;
    request->confirmation_asked = true;
    // The text is copied: the host may answer from inside the call.
    const std::string copy(value);
    host.confirm_read_clipboard(s_.rt_surface->userdata, copy.c_str(), copy.size(), request, request->kind);
    return true;
  };

  switch (request->kind) {
    case HALVANE_CLIPBOARD_REQUEST_OSC_52_WRITE:
      // A write not yet confirmed goes out with confirm = true, leaving the question to the host.
      write_to_host(s_, request->clipboard, {{"text/plain", std::string(value)}}, !confirmed);
      break;
    case HALVANE_CLIPBOARD_REQUEST_OSC_52_READ:
      // Checked again at the answer: the user may answer after the asker
      // ended and another program of its group reads the terminal.
      if (!still_asking(*request)) {
        log::info("surface", "clipboard read withdrawn: the program that asked no longer reads the terminal");
        break;
      }
      switch (osc52_read_answer(s_.config.clipboard_read, confirmed, request->confirmation_asked)) {
        case Osc52ReadAnswer::confirm:
          if (ask_host()) return;
          break;
        case Osc52ReadAnswer::refuse:
          break;
        case Osc52ReadAnswer::reply:
          write_to_child(s_, osc52_reply(request->clipboard, value), false);
          break;
      }
      break;
    case HALVANE_CLIPBOARD_REQUEST_PASTE: {
      // With unsafe text, the first answer (confirmed = false) gives unsafe and asks the user. If
      // the user refuses, the second answer gives unsafe again, but confirmation_asked is now
      // true, so the request is removed and nothing is written.
      auto pasted = complete_clipboard_paste(value, confirmed);
      if (!pasted) {
        log::err("embedded_window", "error completing clipboard request err=error.%s", error_name(pasted.error()));
        break;
      }
      // Unsafe text goes to the user once; an unconfirmed answer to that
      // question is the refusal.
      if (*pasted == PasteResult::unsafe && !request->confirmation_asked && ask_host()) return;
      break;
    }
  }
  requests.remove(request);
}

}  // namespace halvane::surface
