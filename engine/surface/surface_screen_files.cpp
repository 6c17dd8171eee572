// Screen files and the link under the pointer, as the bindings ask for
// them: both end on the host's standard clipboard, screen files may also
// go to the child or the desktop's opener.
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/log.h"
#include "surface/action.h"
#include "surface/embedded_app.h"
#include "surface/embedded_surface.h"
#include "surface/surface.h"
#include "terminal/terminal.h"
#include "termio/termio.h"

namespace halvane {
namespace {

// What a written file's path does, on this surface's host.
class SurfaceFileHost final : public surface::ScreenFileHost {
 public:
  explicit SurfaceFileHost(Surface& surface) : s_(surface) {}

  Status write_clipboard(std::span<const surface::ClipboardItem> items) override {
    const auto& host = s_.rt_app->callbacks();
    if (host.write_clipboard == nullptr) return {};
    // The host reads C strings: each item gets its own terminated copy.
    std::vector<std::string> texts;
    std::vector<halvane_clipboard_item> array;
    try {
      texts.reserve(items.size() * 2);
      array.reserve(items.size());
      for (const auto& item : items) {
        texts.emplace_back(item.mime);
        texts.emplace_back(item.data);
      }
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
    for (size_t i = 0; i < items.size(); ++i) array.push_back({texts[2 * i].c_str(), texts[2 * i + 1].c_str()});
    host.write_clipboard(s_.rt_surface->userdata, HALVANE_CLIPBOARD_STANDARD, array.data(), array.size(), false);
    return {};
  }

  Status queue_write(std::string_view bytes) override {
    auto message = termio::write_req(bytes);
    if (!message) return message.error();
    s_.queue_io(*message, false);
    return {};
  }

  // The file written is a path; the desktop's openers take its URL.
  Status open_url(const surface::OpenUrlRequest& request) override {
    const std::string url = request.url.starts_with('/') ? surface::file_url(request.url) : std::string(request.url);
    return surface::open_url({url, request.kind}, s_.link_control.host_opener());
  }

 private:
  Surface& s_;
};

}  // namespace

Status Surface::write_screen_file(surface::ScreenFileLocation location, surface::ScreenFileAction action,
                                  surface::ScreenFileFormat format) {
  SurfaceFileHost host(*this);
  return screen_files.write(io->terminal, *mutex, location, action, format, host);
}

Result<bool> Surface::copy_url_to_clipboard() {
  if (!mouse.over_link) return false;
  const surface::GridCell cell = surface::grid_cell_at(size, rt_surface->cursor_x, rt_surface->cursor_y);
  std::string url;
  {
    std::lock_guard lock(*mutex);
    const terminal::Screen& screen = io->terminal.screen();
    auto link = surface::link_at_cell(screen, cell, config.links, mouse.mods);
    if (!link) return link.error();
    if (!*link) return false;
    if ((*link)->action == surface::LinkAction::open_osc8) {
      const auto uri = surface::osc8_uri((*link)->selection.start());
      if (!uri) {
        log::warn("surface", "failed to get URI for OSC8 hyperlink");
        return false;
      }
      url.assign(*uri);
    } else {
      auto text = screen.selection_string(
          {.selection = (*link)->selection, .trim = config.clipboard_trim_trailing_spaces, .map = nullptr});
      if (!text) {
        log::err("surface", "error reading url string err=error.%s", terminal::error_name(text.error()));
        return false;
      }
      url = std::move(*text);
    }
  }
  const surface::ClipboardItem item{"text/plain", url};
  SurfaceFileHost host(*this);
  if (Status copied = host.write_clipboard(std::span<const surface::ClipboardItem>(&item, 1)); !copied) {
    log::err("surface", "error copying url to clipboard err=error.%s", error_name(copied.error()));
    return false;
  }
  return true;
}

}  // namespace halvane
