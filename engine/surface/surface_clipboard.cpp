// The surface's selection and its traffic with the host's clipboards.
#include <new>
#include <vector>

#include "platform/log.h"
#include "renderer/thread.h"
#include "surface/action.h"
#include "surface/embedded_app.h"
#include "surface/embedded_surface.h"
#include "surface/surface.h"
#include "termio/termio.h"

namespace halvane {

using surface::ClipboardContent;
using surface::ClipboardRequest;
using surface::CopyFormat;
using surface::PasteResult;
using terminal::Selection;

namespace {

// For callers with no way to return an error: the state change stands and the failure goes to the
// log.
void wake_or_log(Surface& s) {
  if (Status woken = s.wake_renderer(); !woken) {
    log::warn("surface", "error waking the renderer err=error.%s", error_name(woken.error()));
  }
}

// Built anew for each copy, so a changed config applies from the next copy on.
surface::CopySettings copy_settings(const Surface::DerivedConfig& config) {
  surface::CopySettings settings;
  settings.trim_trailing_spaces = config.clipboard_trim_trailing_spaces;
  settings.codepoint_map = surface::copy_codepoint_map(config.clipboard_codepoint_map);
  return settings;
}

// Hands the contents to the host's write_clipboard; the C array and the
// strings it points at live only for the call.
void write_to_host(Surface& s, halvane_clipboard_e clipboard, const std::vector<ClipboardContent>& items,
                   bool confirm) {
  const auto& host = s.rt_app->callbacks();
  if (host.write_clipboard == nullptr) return;
  std::vector<halvane_clipboard_item> array;
  try {
    // This is the one allocation for the array, so the push_back calls below stay within the
    // reserved space and cannot throw outside the try.
    array.reserve(items.size());
  } catch (const std::bad_alloc&) {
    log::err("surface", "error setting clipboard string clipboard=.%s err=error.OutOfMemory",
             surface::clipboard_name(clipboard));
    return;
  }
  for (const auto& item : items) array.push_back({item.mime.c_str(), item.data.c_str()});
  host.write_clipboard(s.rt_surface->userdata, clipboard, array.data(), array.size(), confirm);
}

// Writes bytes for the child; a read-only surface drops them in queueIo.
void write_to_child(Surface& s, std::string_view bytes, bool locked) {
  // There is no error return, so when the message cannot be built the bytes are dropped and
  // logged.
  auto message = termio::write_req(bytes);
  if (!message) {
    log::err("surface", "error writing to child err=error.%s", error_name(message.error()));
    return;
  }
  s.queueIo(*message, locked);
}

}  // namespace

// Changes the screen without locking, so the caller must hold the mutex. Clearing when nothing is
// selected does nothing and sends no action.
Status Surface::setSelection(const std::optional<Selection>& selection) {
  terminal::Screen& screen = io->terminal.screen();
  const Selection* current = screen.currentSelection();
  if (!selection && current == nullptr) return {};
  // Worked out before select, which replaces what current points at. A missing selection here
  // means an existing one is being cleared, since the other case has already returned.
  const bool changed = !selection || current == nullptr || !Selection::eql(*selection, *current);
  if (!screen.select(selection)) return Error::OutOfMemory;  // the old selection stays
  // Sent only after select has succeeded, and not when the same selection is set again.
  if (changed) rt_app->performAction(this, apprt::action::make(HALVANE_ACTION_SELECTION_CHANGED));
  return {};
}

// The selection is set first, so a failed set copies nothing, while a failed copy leaves the new
// selection in place. The copy runs even if the selection did not change.
Status Surface::setSelectionAndCopy(const Selection& selection) {
  if (Status st = setSelection(selection); !st) return st;
  const auto targets =
      surface::copy_on_select_targets(config.copy_on_select, rt_app->callbacks().has_selection_clipboard);
  if (targets.empty()) return {};
  return copySelectionToClipboards(selection, targets, CopyFormat::mixed);
}

// The selection is formatted once and the same items go to each clipboard; if formatting fails, no
// clipboard is written. The caller holds the mutex, as format_selection requires.
Status Surface::copySelectionToClipboards(const Selection& selection, std::span<const halvane_clipboard_e> clipboards,
                                          CopyFormat format) {
  auto items = surface::format_selection(io->terminal, selection, format, copy_settings(config));
  if (!items) return items.error();
  for (const halvane_clipboard_e clipboard : clipboards) write_to_host(*this, clipboard, *items, false);
  return {};
}

// Takes the mutex itself, so call it without holding it. An empty optional means no selection,
// which is different from a selection whose text is empty.
Result<std::optional<std::string>> Surface::selectionString() {
  std::lock_guard lock(*mutex);
  terminal::Screen& screen = io->terminal.screen();
  const Selection* current = screen.currentSelection();
  if (current == nullptr) return std::optional<std::string>();
  // Trailing spaces are kept here whatever the config says; the trim setting applies to clipboard
  // copies.
  auto text = screen.selectionString({.selection = *current, .trim = false, .map = nullptr});
  if (!text) return Error::OutOfMemory;
  return std::optional<std::string>(std::move(*text));
}

// Moves the viewport without locking; completeClipboardPaste calls it with the mutex held.
void Surface::scrollToBottom() {
  io->terminal.screen().page_list.scroll(terminal::PageList::Scroll::toActive());
  wake_or_log(*this);
}

// Only starts the request: true means the host accepted it, and the text arrives later through
// complete_clipboard_request. The clipboard-read setting is not consulted for a paste.
Result<bool> Surface::startClipboardRequest(halvane_clipboard_e clipboard, ClipboardRequest request) {
  if (request.kind != HALVANE_CLIPBOARD_REQUEST_PASTE && config.clipboard_read == config::ClipboardAccess::deny) {
    log::info("surface", "application attempted to read clipboard, but 'clipboard-read' is set to deny");
    return false;
  }
  const auto& host = rt_app->callbacks();
  if (host.read_clipboard == nullptr) return false;
  ClipboardRequest* pending = nullptr;
  try {
    // Stored before the host is called, because the host gets this pointer as its handle and
    // complete_clipboard_request ignores a pointer it cannot find.
    pending = clipboard_requests.add(request);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  // Once the host has accepted, pending must not be touched again, since an answer may already
  // have removed it. A refusal brings no answer, so the entry is removed here.
  if (host.read_clipboard(rt_surface->userdata, clipboard, pending)) return true;
  clipboard_requests.remove(pending);
  return false;
}

// Nothing is written unless the plan's result is written; any other result goes back to the caller
// to act on.
Result<PasteResult> Surface::completeClipboardPaste(std::string_view text, bool confirmed) {
  if (text.empty()) return PasteResult::empty;
  surface::PastePlan plan;
  {
    std::lock_guard lock(*mutex);
    // Read under the lock, because the running program can switch this mode at any time.
    const bool bracketed = io->terminal.modes.get(terminal::modes::mode::bracketed_paste);
    plan = surface::plan_paste(text, confirmed, bracketed,
                               {config.clipboard_paste_protection, config.clipboard_paste_bracketed_safe});
    // Leaves before the scroll, so a paste that is held back does not move the view.
    if (plan.result != PasteResult::written) return plan.result;
    scrollToBottom();
  }
  // Queued in order after the lock scope has closed, matching the false passed for locked.
  for (const std::string& piece : plan.writes) write_to_child(*this, piece, false);
  return PasteResult::written;
}

// A denied write and invalid base64 are both logged and returned as success, because they are the
// application's doing and not a failure of the surface. With the setting on ask, the host is told
// to confirm.
Status Surface::clipboardWrite(std::string_view data, halvane_clipboard_e clipboard) {
  if (config.clipboard_write == config::ClipboardAccess::deny) {
    log::info("surface", "application attempted to write clipboard, but 'clipboard-write' is set to deny");
    return {};
  }
  const auto decoded = surface::decode_osc52(data);
  if (!decoded) {
    log::info("surface", "application sent invalid base64 data for OSC 52");
    return {};
  }
  write_to_host(*this, clipboard, {{"text/plain", *decoded}}, config.clipboard_write == config::ClipboardAccess::ask);
  return {};
}

// Reports whether an answer would still be wanted, without removing the entry.
bool Surface::clipboard_request_pending(const void* pointer) {
  const ClipboardRequest* request = clipboard_requests.find(pointer);
  if (request == nullptr) return false;
  if (request->kind != HALVANE_CLIPBOARD_REQUEST_OSC_52_READ) return true;
  // A read reply is input for the child, so it must reach the program that asked. If the asker was
  // group 100 and group 200 is now in the foreground, or the terminal was fully reset since, the
  // request no longer counts as pending.
  if (child_exited || io->foreground_group() != request->asker) return false;
  std::lock_guard lock(*mutex);
  return io->terminal.full_resets == request->resets;
}

// Each request found here either ends in the remove at the bottom or stays stored because the host
// was asked to confirm; it then comes back through this method with the same pointer.
void Surface::complete_clipboard_request(std::string_view value, void* pointer, bool confirmed) {
  ClipboardRequest* request = clipboard_requests.find(pointer);
  if (request == nullptr) {
    log::warn("embedded_window", "clipboard request completed that is not pending, ignored");
    return;
  }
  const auto& host = rt_app->callbacks();
  const auto ask_host = [&] {
    if (host.confirm_read_clipboard == nullptr) return false;
    // Set before the call, since an answer given from inside it must already see that the question
    // was asked. That answer may also remove the request, so nothing reads it after the call
    // returns.
    request->confirmation_asked = true;
    // The text is copied: the host may answer from inside the call.
    const std::string copy(value);
    host.confirm_read_clipboard(rt_surface->userdata, copy.c_str(), copy.size(), request, request->kind);
    return true;
  };

  switch (request->kind) {
    case HALVANE_CLIPBOARD_REQUEST_OSC_52_WRITE:
      // An unconfirmed write is passed on with confirm set, so the host can ask; a confirmed one
      // goes without.
      write_to_host(*this, request->clipboard, {{"text/plain", std::string(value)}}, !confirmed);
      break;
    case HALVANE_CLIPBOARD_REQUEST_OSC_52_READ:
      switch (surface::osc52_read_answer(config.clipboard_read, confirmed, request->confirmation_asked)) {
        case surface::Osc52ReadAnswer::confirm:
          // If the host has no confirm callback, the request is dropped and the child gets no
          // reply.
          if (ask_host()) return;
          break;
        case surface::Osc52ReadAnswer::refuse:
          break;
        case surface::Osc52ReadAnswer::reply:
          write_to_child(*this, surface::osc52_reply(request->clipboard, value), false);
          break;
      }
      break;
    case HALVANE_CLIPBOARD_REQUEST_PASTE: {
      auto pasted = completeClipboardPaste(value, confirmed);
      if (!pasted) {
        log::err("embedded_window", "error completing clipboard request err=error.%s", error_name(pasted.error()));
        break;
      }
      // Unsafe text goes to the user once; an unconfirmed answer to that
      // question is the refusal.
      if (*pasted == PasteResult::unsafe && !request->confirmation_asked && ask_host()) return;
      // Written and empty pastes end here, as does unsafe text that was already asked about or
      // that the host cannot ask about.
      break;
    }
  }
  clipboard_requests.remove(request);
}

}  // namespace halvane
