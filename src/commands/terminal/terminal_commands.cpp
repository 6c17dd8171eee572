#include "commands/terminal/terminal_commands.h"

#include <cmath>
#include <memory>
#include <utility>

#include "commands/terminal/reply_channel.h"
#include "common/app_error.h"
#include "framework/hosts.h"

namespace kavel::terminal {

namespace {

TerminalHost& require(TerminalHost* host) {
  if (host == nullptr) throw AppError::other(framework::kHeadlessMessage);
  return *host;
}

bool box_in_range(double x, double y, double width, double height) {
  const auto within = [](double v) { return std::isfinite(v) && std::fabs(v) <= kMaxBoxPixels; };
  return within(x) && within(y) && within(width) && within(height) && width >= 0 && height >= 0;
}

void post_or_throw(TerminalHost& host, std::function<void()> task) {
  if (auto failure = host.post(std::move(task))) throw AppError::other(*failure);
}

// What `read` answers on the main loop, once it has run there; "" without
// windows.
std::string ask_main_loop(TerminalHost* host, std::function<std::string(TerminalHost&)> read) {
  if (host == nullptr) return "";
  TerminalHost& terminals = *host;
  auto [send, receive] = one_slot_channel<std::string>();
  auto reply = std::make_shared<ReplySender<std::string>>(std::move(send));
  post_or_throw(terminals, [&terminals, reply, read = std::move(read)] { reply->send(read(terminals)); });
  reply.reset();  // the task alone keeps the sender: dropped unrun, it closes the channel
  std::optional<std::string> answer = receive.wait();
  if (!answer) throw AppError::other(kRequestDropped);
  return *answer;
}

// What travels to the main loop; the working directory is owned here.
struct ShowRequest {
  ReplySender<bool> reply;
  std::string working_directory;
  void* parent;
  int64_t project_id;
  double x, y, width, height;
};

}  // namespace

void show_embedded_terminal(TerminalHost* host, const std::string& window, int64_t project_id,
                            const std::string& working_directory, double x, double y, double width,
                            double height) {
  TerminalHost& terminals = require(host);
  auto parent = terminals.parent_view(window);
  if (auto* failure = std::get_if<std::string>(&parent)) throw AppError::other(*failure);
  // The host takes the path as a C string: a NUL inside would cut it short.
  if (working_directory.find('\0') != std::string::npos) throw AppError::other(kNulInPath);
  if (!box_in_range(x, y, width, height)) throw AppError::other(kBoxOutOfRange);

  auto [send, receive] = one_slot_channel<bool>();
  // std::function needs a copyable task; the request itself is moved once.
  auto request = std::make_shared<ShowRequest>(
      ShowRequest{std::move(send), working_directory, std::get<void*>(parent), project_id, x, y, width, height});
  post_or_throw(terminals, [&terminals, request] {
    bool shown = terminals.show(request->parent, request->project_id, request->working_directory.c_str(),
                                request->x, request->y, request->width, request->height);
    request->reply.send(shown);
  });
  request.reset();  // the task alone keeps the sender: dropped unrun, it closes the channel
  std::optional<bool> shown = receive.wait();
  if (!shown) throw AppError::other(kRequestDropped);
  if (!*shown) throw AppError::other(kNotCreated);
}

// Without windows there is no view to hide or end: nothing to do.
void hide_embedded_terminal(TerminalHost* host, int64_t project_id) {
  if (host == nullptr) return;
  TerminalHost& terminals = *host;
  post_or_throw(terminals, [&terminals, project_id] { terminals.hide(project_id); });
}

std::string embedded_terminal_frame(TerminalHost* host, int64_t project_id) {
  return ask_main_loop(host, [project_id](TerminalHost& terminals) { return terminals.last_frame(project_id); });
}

std::string embedded_terminal_text(TerminalHost* host, int64_t project_id) {
  return ask_main_loop(host, [project_id](TerminalHost& terminals) { return terminals.screen_text(project_id); });
}

void page_frame_drawn(TerminalHost* host, const std::string& window, int64_t id) {
  if (host == nullptr) return;
  TerminalHost& terminals = *host;
  auto parent = terminals.parent_view(window);
  if (!std::holds_alternative<void*>(parent)) return;
  post_or_throw(terminals, [&terminals, parent = std::get<void*>(parent), id] { terminals.page_frame_drawn(parent, id); });
}

void reset_embedded_terminal(TerminalHost* host, int64_t project_id) {
  if (host == nullptr) return;
  TerminalHost& terminals = *host;
  post_or_throw(terminals, [&terminals, project_id] { terminals.destroy(project_id); });
}

}  // namespace kavel::terminal
