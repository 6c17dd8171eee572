/*
 * Builds the terminal side of a surface from its configuration and carries the child's output into
 * it. Termio::create prepares the child, the mailbox, the terminal and the parser in that order,
 * and gives up on the first that fails. Each read then enters through apply_pty_output, which
 * holds the shared terminal mutex while the parser's handler changes the terminal. Messages queued
 * meanwhile go to the mailbox and set a flag, which becomes a single wake-up after the parse.
 * Configuration changes take the same mutex, and the destructor ends the child before it takes the
 * terminal apart.
 */
#include "termio/termio.h"

#include <unistd.h>

#include <algorithm>

#include "platform/log.h"
#include "platform/utf8_append.h"
#include "platform/allocator.h"
#include "terminal/page_allocator.h"
#include "terminal/terminal.h"
#include "termio/stream_handler.h"
#include "vt/size_report.h"

namespace halvane::termio {
namespace {

namespace tm = terminal::modes;

// The mode must have a bit of its own: the optional from bit_of is dereferenced without a test.
uint64_t mode_bit(tm::Mode mode) { return uint64_t{1} << *tm::bit_of(mode); }

// Only a concrete colour gives a value; an unset cursor colour or another tag gives none, which
// leaves the terminal without a default cursor colour.
std::optional<terminal::RGB> rgb_cursor(const DerivedConfig& config) {
  if (!config.cursor_color || config.cursor_color->tag != config::TerminalColor::Tag::color) return std::nullopt;
  const config::Color& c = config.cursor_color->color;
  return terminal::RGB{c.r, c.g, c.b};
}

constexpr uint8_t kAllImageLoading = terminal::ImageStorage::kLoadFile | terminal::ImageStorage::kLoadTemporaryFile |
                                     terminal::ImageStorage::kLoadSharedMemory;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Any malformed escape rejects the whole text, so a caller never gets a half-decoded prefix;
// create then falls back to the text as written.
std::optional<std::string> decode_input_escapes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= text.size()) return std::nullopt;
    switch (text[i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case '\'': out += '\''; break;
      case '"': out += '"'; break;
      case 'x': {
        // i stands on the x and both digits must exist. "\x41" gives 4 * 16 + 1 = 65, the letter
        // A; the result is one raw byte, so "\xff" is not turned into UTF-8.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      case 'u': {
        if (i + 1 >= text.size() || text[i + 1] != '{') return std::nullopt;
        size_t j = i + 2;
        uint32_t cp = 0;
        size_t digits = 0;
        while (j < text.size() && text[j] != '}') {
          const int v = hex_value(text[j]);
          // At most six digits, leading zeros included, keep cp below 2^24, so the multiplication
          // cannot overflow before the range check.
          if (v < 0 || ++digits > 6) return std::nullopt;
          cp = cp * 16 + static_cast<uint32_t>(v);
          ++j;
        }
        // Rejects a missing closing brace, empty braces, values past the last code point and
        // surrogates, which have no UTF-8 form.
        if (j >= text.size() || digits == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        append_utf8(out, cp);
        // i lands on the closing brace, and the loop's own increment steps over it.
        i = j;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

std::string encode_size_report(uint8_t style, const Size& size) {
  const GridSize grid = size.grid();
  std::string out;
  // The stream's own replies use the same encoder; an unknown style is the grid's.
  vt::size_report::encode(out, static_cast<vt::size_report::Style>(std::min<uint8_t>(style, 3)),
                          {.cell_width = size.cell.width, .cell_height = size.cell.height, .rows = grid.rows,
                           .columns = grid.columns});
  return out;
}

Result<std::unique_ptr<Termio>> Termio::create(Options options) {
  if (!options.config || !options.mutex) return Error::InvalidArgument;
  // Copied before options.exec is moved into the child's preparation, because the terminal needs
  // the directory further down.
  const std::optional<std::string> cwd = options.exec.working_directory;
  auto sub = Subprocess::init(std::move(options.exec));
  if (!sub) return sub.error();
  auto mailbox = Mailbox::create();
  if (!mailbox) return mailbox.error();

  std::unique_ptr<terminal::Terminal> term(new (std::nothrow) terminal::Terminal());
  if (!term) return Error::OutOfMemory;
  std::unique_ptr<Termio> t(new (std::nothrow) Termio(std::move(term)));
  if (!t) return Error::OutOfMemory;
  t->mailbox = std::move(*mailbox);
  t->mutex = options.mutex;
  // Missing links are replaced by the object's own null links, so later calls through these
  // pointers need no test.
  t->renderer = options.renderer ? options.renderer : &t->null_renderer_;
  t->surface = options.surface ? options.surface : &t->null_surface_;
  t->size = options.size;
  t->config = DerivedConfig::from(*options.config);
  const config::Config& cfg = *options.config;

  const GridSize grid = options.size.grid();
  terminal::Terminal::Options topts;
  topts.cols = grid.columns;
  topts.rows = grid.rows;
  topts.max_scrollback = cfg.scrollback_limit;
  topts.colors.palette.current = t->config.palette;
  topts.colors.palette.initial = t->config.palette;
  topts.colors.background.default_ = t->config.background;
  topts.colors.foreground.default_ = t->config.foreground;
  topts.colors.cursor.default_ = rgb_cursor(t->config);
  uint64_t modes = tm::kDefaultSet;
  // A blink setting that is absent counts as on.
  if (t->config.cursor_blink.value_or(true)) modes |= mode_bit(tm::mode::cursor_blinking);
  if (cfg.grapheme_width_method == config::GraphemeWidthMethod::unicode) modes |= mode_bit(tm::mode::grapheme_cluster);
  topts.default_modes = modes;
  topts.image_storage_limit = t->config.image_storage_limit;
  topts.image_loading_limits = kAllImageLoading;
  if (auto s = t->terminal.init(heap_allocator(), terminal::mmap_page_allocator(), topts); !s) {
    return Error::OutOfMemory;
  }
  t->terminal.screen().cursor.visual_style = cursor_visual_style(t->config.cursor_style);
  // Counts whole cells only: 80 columns of 10 pixels make 800, whatever remains at the window's
  // edge.
  t->terminal.width_px = options.size.cell.width * grid.columns;
  t->terminal.height_px = options.size.cell.height * grid.rows;
  if (cwd) {
    // A directory the terminal does not take is only logged; the surface still starts.
    if (auto s = t->terminal.set_pwd(*cwd); !s) {
      log::warn("io_exec", "error setting initial pwd err=error.%s", terminal::error_name(s.error()));
    }
  }

  t->backend = std::make_unique<Exec>(std::move(*sub));
  t->backend->subprocess.grid_size = grid;
  t->backend->subprocess.screen_size = options.size.text_area();

  t->parser = std::make_unique<OutputStream>(StreamHandler(*t));

  if (!cfg.input.list.empty()) {
    std::vector<InitialInput> inputs;
    for (const config::ReadableIO& io : cfg.input.list) {
      // Paths are decoded just like raw text; the tag decides only the kind.
      std::optional<std::string> decoded = decode_input_escapes(io.text);
      if (!decoded) {
        // A malformed escape is kept as written rather than half-decoded.
        log::warn("io_exec", "invalid escape in input value, using it as written");
        decoded = io.text;
      }
      inputs.push_back({io.tag == config::ReadableIO::Tag::path ? InitialInput::Kind::path : InitialInput::Kind::raw,
                        std::move(*decoded)});
    }
    t->thread_enter_state = std::move(inputs);
  }
  return t;
}

Termio::Termio(std::unique_ptr<terminal::Terminal> owned)
    : terminal_storage(std::move(owned)), terminal(*terminal_storage) {}

// The order matters: the child is stopped while its pty is still open, the parser goes before the
// terminal its handler works on, and the images are released while the terminal they are given
// still exists. A descriptor of -1 was not opened or is no longer held.
Termio::~Termio() {
  if (backend) {
    backend->subprocess.stop();
    if (backend->subprocess.pty) {
      if (backend->subprocess.pty->master >= 0) close(backend->subprocess.pty->master);
      if (backend->subprocess.pty->slave >= 0) close(backend->subprocess.pty->slave);
    }
  }
  parser.reset();
  graphics.deinit(terminal);
  terminal.deinit();
}

void Termio::apply_pty_output(std::span<const uint8_t> bytes) {
  std::lock_guard lock(*mutex);
  renderer->output(true);
  // First, so that the renderer, once awake, waits for this read's state.
  renderer->output_changed();
  // Zero means the clock failed, and the blink reset is skipped. Otherwise resets are more than
  // 500 ms apart: after one at 0 ms, a read at 300 ms does nothing and one at 600 ms resets again.
  const uint64_t now = monotonic_ns();
  if (now == 0) {
    log::warn("io_exec", "failed to get current time err=error.Unsupported");
  } else if (!cursor_blink_reset_at || now - *cursor_blink_reset_at > 500'000'000) {
    cursor_blink_reset_at = now;
    (void)renderer->reset_cursor_blink();
  }
  // Cleared before the parse, so that the limit of one clipboard question starts anew with each
  // read.
  clipboard_asked_this_read = false;
  parser->next_bytes(bytes);
  follow_output();
  // However many messages the parse queued, the I/O thread is notified once, after the last of
  // them.
  if (io_messages_pending) {
    io_messages_pending = false;
    mailbox->notify();
  }
}

// New output (the screen's end moved) brings a scrolled-back viewport to the
// bottom; a read that only rewrote lines already there leaves it.
void Termio::follow_output() {
  if (!config.scroll_to_bottom_output) return;
  terminal::PageList& list = terminal.screen().page_list;
  // The end is remembered as the last page and its last row, counted from zero: a page of 24 rows
  // gives 23. The first read has nothing valid to compare with and therefore scrolls.
  const uint16_t last_row = list.last ? static_cast<uint16_t>(list.last->page.size.rows - 1) : 0;
  if (last_bottom.valid && last_bottom.node == list.last && last_bottom.row == last_row) return;
  last_bottom = {list.last, last_row, true};
  list.scroll(terminal::PageList::Scroll::to_active());
}

// A reply that cannot be made into a message is logged and dropped; parsing goes on.
void Termio::queue_reply(std::string_view bytes) {
  auto message = write_req(bytes);
  if (!message) {
    log::warn("io_handler", "error queueing reply err=error.%s", error_name(message.error()));
    return;
  }
  queue_message(*message);
}

void Termio::queue_message(Message message) {
  mailbox->send(message, mutex);
  io_messages_pending = true;
}

// Hands the bytes straight to the back end's write queue, bypassing the mailbox.
Status Termio::size_report_locked(uint8_t style) {
  const std::string report = encode_size_report(style, size);
  return backend->queue_write(std::span(reinterpret_cast<const uint8_t*>(report.data()), report.size()), false);
}

// The new values are in place before the handler is told of them. A failing image limit is only
// logged, so the change as a whole still succeeds.
Status Termio::change_config(DerivedConfig next) {
  std::lock_guard lock(*mutex);
  config = std::move(next);
  parser->handler.config_changed();
  queue_message(Message::make(Message::Tag::color_scheme_report, false));

  auto& palette = terminal.colors.palette;
  palette.initial = config.palette;
  // Entries whose mask bit is set keep their current colour, while the initial palette takes every
  // new one. With only bit 1 set, the other 255 current colours change at once.
  for (size_t i = 0; i < 256; ++i) {
    if (!palette.mask.test(i)) palette.current[i] = config.palette[i];
  }
  terminal.flags |= terminal::Terminal::kDirtyPalette;
  terminal.colors.background.default_ = config.background;
  terminal.colors.foreground.default_ = config.foreground;
  terminal.colors.cursor.default_ = rgb_cursor(config);

  for (terminal::Screen* screen : terminal.screens.screens) {
    // A screen that does not exist has a null slot.
    if (!screen) continue;
    screen->image_storage.set_limit(config.image_storage_limit);
    screen->image_storage.loading_limits = kAllImageLoading;
  }
  if (const kitty::Status st = graphics.set_limit(terminal, config.image_storage_limit); !st) {
    log::warn("io_thread", "error setting image storage limit err=error.%s", kitty::error_name(st.error()));
  }
  return {};
}

// tcgetpgrp also returns -1 on failure, so callers have one value to test for "no group".
pid_t Termio::foreground_group() const {
  if (!backend || !backend->subprocess.pty || backend->subprocess.pty->master < 0) return -1;
  return tcgetpgrp(backend->subprocess.pty->master);
}

// The mutex is needed for the terminal's reset count, which is read together with the group.
Asker Termio::asker() const {
  Asker asker = processes_of_group(foreground_group());
  asker.resets = terminal.full_resets;
  return asker;
}

}  // namespace halvane::termio
