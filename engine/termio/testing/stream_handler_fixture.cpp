/*
 * Drives the stream handler without an I/O thread: feed() hands bytes straight to the Termio on
 * the test's own thread, and replies() then empties the mailbox that a running thread would have
 * served. Pushes to the surface are recorded, and a set number of offers can be refused first.
 */
#include "termio/testing/stream_handler_fixture.h"

#include <gtest/gtest.h>

#include "termio/testing/pty_session.h"

namespace halvane::termio::testing {

bool MessageSurface::try_push(const SurfaceMessage& m) {
  if (full_pushes > 0) {
    --full_pushes;
    return false;
  }
  messages.push_back(m);
  return true;
}

void MessageSurface::push(const SurfaceMessage& m) {
  // A successful try_lock shows that nobody held the terminal mutex during the push; it is
  // released at once, since this is only a probe.
  if (terminal_mutex && terminal_mutex->try_lock()) {
    mutex_was_free = true;
    terminal_mutex->unlock();
  }
  messages.push_back(m);
}

HandlerFixture::HandlerFixture(std::function<void(config::Config&)> configure, uint16_t cols, uint16_t rows) {
  config::Config cfg = config::clone(config::default_config());
  if (configure) configure(cfg);
  Termio::Options o;
  o.config = &cfg;
  o.size = size_for(cols, rows);
  o.mutex = &mutex;
  o.surface = &surface;
  o.renderer = &renderer;
  o.exec.command = direct({"/bin/true"});
  o.exec.env = base_env("/nonexistent");
  o.exec.resources_dir = resources_dir();
  auto t = Termio::create(std::move(o));
  EXPECT_TRUE(t);
  if (t) termio = std::move(*t);
  surface.terminal_mutex = &mutex;
}

void HandlerFixture::feed(std::string_view bytes) {
  termio->apply_pty_output(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string HandlerFixture::replies() {
  std::string out;
  while (auto m = termio->mailbox->pop()) {
    switch (m->tag) {
      case Message::Tag::write_small:
      case Message::Tag::write_stable:
      case Message::Tag::write_alloc: {
        const auto bytes = m->write.slice();
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // The bytes were copied into `out` first, since the slice may not outlive the release.
        release(*m);
        break;
      }
      // Kept unreleased, so the test can still read the payload.
      default: io.push_back(*m);
    }
  }
  return out;
}

std::vector<SurfaceMessage> HandlerFixture::sent(SurfaceMessage::Tag tag) const {
  std::vector<SurfaceMessage> out;
  for (const SurfaceMessage& m : surface.messages) {
    if (m.tag == tag) out.push_back(m);
  }
  return out;
}

}  // namespace halvane::termio::testing
