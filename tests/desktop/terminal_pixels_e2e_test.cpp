// Frames that are easily left undrawn or drawn wrong, on the screen's pixels
// of the real dovrin under Xvfb with openbox: kitty images placed in columns
// and rows, output that came while the view was hidden, and the line the
// page shows once the shell has exited.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "terminal_fixture.h"

namespace desktop_test {
namespace {

constexpr uint32_t kGreen = 0x00FF00;

// A rectangle of the screen, with lookups in its own coordinates.
struct Shot {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  bool is(int x, int y, uint32_t colour) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    return near_colour(pixels[size_t(y) * size_t(width) + size_t(x)], colour);
  }
  int count(int x0, int y0, int w, int h, uint32_t colour) const {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) n += is(x, y, colour);
    return n;
  }
  // The smallest rectangle that holds every pixel of the colour.
  std::optional<std::array<int, 4>> bounds(uint32_t colour) const {
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (is(x, y, colour)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    if (x1 < 0) return std::nullopt;
    return std::array<int, 4>{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }
};

Shot shot_of(const XDisplay& display, int x, int y, int width, int height) {
  Shot s{width, height, display.screen_pixels(x, y, width, height)};
  if (s.pixels.size() != size_t(width) * size_t(height)) s.pixels.assign(size_t(width) * size_t(height), 0);
  return s;
}

// Whether `n` pixels from (x, y), a step of (dx, dy) apart, hold a run of
// 150 in exactly the colour.
bool long_run(const Shot& shot, int x, int y, int dx, int dy, int n, uint32_t colour) {
  int run = 0;
  for (int i = 0; i < n; ++i) {
    run = shot.pixels[size_t(y + i * dy) * size_t(shot.width) + size_t(x + i * dx)] == colour ? run + 1 : 0;
    if (run >= 150) return true;
  }
  return false;
}

// The rectangle that a colour fills for long stretches of rows and columns
// (a view's background, where dark text of the page does not count).
std::optional<std::array<int, 4>> filled_by(const Shot& shot, uint32_t colour) {
  int y0 = -1, y1 = -1, x0 = -1, x1 = -1;
  for (int y = 0; y < shot.height; ++y)
    if (long_run(shot, 0, y, 1, 0, shot.width, colour)) y0 = y0 < 0 ? y : y0, y1 = y;
  for (int x = 0; x < shot.width; ++x)
    if (long_run(shot, x, 0, 0, 1, shot.height, colour)) x0 = x0 < 0 ? x : x0, x1 = x;
  if (y0 < 0 || x0 < 0) return std::nullopt;
  return std::array<int, 4>{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The terminal's box as the screen shows it.
Shot box_shot(const TerminalAtBox& s) {
  auto [x, y] = s.at(0, 0);
  return shot_of(s.display, x, y, kBoxWidth, kBoxHeight);
}

void write_file(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string box_args(const TerminalAtBox& s) {
  return nlohmann::json{{"projectId", 1},     {"workingDirectory", s.project.path().string()},
                        {"x", kBoxX},         {"y", kBoxY},
                        {"width", kBoxWidth}, {"height", kBoxHeight}}
      .dump();
}

class TerminalPixels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { session = new TerminalAtBox(); }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }
  static TerminalAtBox* session;
};
TerminalAtBox* TerminalPixels::session = nullptr;

// An image given in columns and rows covers exactly that many cells from
// the cursor's, whatever its own size in pixels. The cell is measured on ten
// full blocks, which fill their cells exactly.
TEST_F(TerminalPixels, AKittyImageCoversTheColumnsAndRowsItAsksFor) {
  TerminalAtBox& s = *session;
  struct Placement {
    int row, column, columns, rows;  // from 0
    int width, height;               // of the image itself, in pixels
    uint32_t colour;
    const char* pixel;  // the colour's three bytes in Base64
  };
  const Placement placements[] = {
      {2, 3, 5, 3, 4, 4, 0xFF0000, "/wAA"},   // enlarged to cells of another shape
      {2, 12, 6, 1, 2, 8, 0x0000FF, "AAD/"},  // a tall image in a wide strip
      {1, 22, 1, 4, 8, 2, 0xFF00FF, "/wD/"},  // a wide image in a tall one
  };
  std::string script = "printf '\\033[H\\033[2J\\033[7;1H\\033[38;2;0;255;0m";
  for (int i = 0; i < 10; ++i) script += "\\342\\226\\210";
  script += "\\033[0m'\n";
  for (const Placement& p : placements) {
    std::string data;
    for (int i = 0; i < p.width * p.height / 4; ++i) data += std::string(p.pixel) + p.pixel + p.pixel + p.pixel;
    script += "printf '\\033[" + std::to_string(p.row + 1) + ";" + std::to_string(p.column + 1) +
              "H\\033_Ga=T,f=24,q=2,s=" + std::to_string(p.width) + ",v=" + std::to_string(p.height) +
              ",c=" + std::to_string(p.columns) + ",r=" + std::to_string(p.rows) + ";" + data + "\\033\\\\'\n";
  }
  script += "printf '\\033[10;1H'; echo kitty-placed\n";
  write_file(s.project.path() / "kitty.sh", script);
  s.run("bash kitty.sh", "kitty-placed");

  Shot shot;
  ASSERT_TRUE(eventually([&] {
    shot = box_shot(s);
    if (!shot.bounds(kGreen)) return false;
    for (const Placement& p : placements)
      if (!shot.bounds(p.colour)) return false;
    return true;
  })) << "the blocks or the images never showed: "
      << s.screen();
  // Two looks that agree: every image has been drawn.
  ASSERT_TRUE(eventually([&] {
    const Shot first = box_shot(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    shot = box_shot(s);
    return first.pixels == shot.pixels;
  }));
  const auto blocks = shot.bounds(kGreen);
  ASSERT_TRUE(blocks);
  const int cw = (*blocks)[2] / 10, ch = (*blocks)[3];
  ASSERT_EQ((*blocks)[2], 10 * cw) << "ten blocks are not ten cells wide";
  ASSERT_GT(cw, 3);
  ASSERT_GT(ch, 6);
  const int x0 = (*blocks)[0], y0 = (*blocks)[1] - 6 * ch;
  for (const Placement& p : placements) {
    SCOPED_TRACE("c=" + std::to_string(p.columns) + ",r=" + std::to_string(p.rows) + " at row " +
                 std::to_string(p.row) + ", column " + std::to_string(p.column));
    const int x = x0 + p.column * cw, y = y0 + p.row * ch, w = p.columns * cw, h = p.rows * ch;
    const auto drawn = shot.bounds(p.colour);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(*drawn, (std::array<int, 4>{x, y, w, h}))
        << "drawn at x " << (*drawn)[0] << " y " << (*drawn)[1] << ", " << (*drawn)[2] << " x " << (*drawn)[3]
        << " pixels; the cells are " << cw << " x " << ch << " from x " << x0 << " y " << y0;
    EXPECT_EQ(shot.count(x, y, w, h, p.colour), w * h) << "the image leaves part of its cells";
  }
}

// Output that comes while the view is hidden is on the first picture that
// shows the view again: never the frame from before it was hidden.
TEST_F(TerminalPixels, ShownAgainTheViewShowsWhatCameWhileItWasHidden) {
  TerminalAtBox& s = *session;
  // The first row waits and then turns green; the cursor stays below the
  // rows that are compared.
  write_file(s.project.path() / "later.sh",
             "printf '\\033[H\\033[2Jwaiting-for-go\\033[12;1H'\n"
             "while [ ! -e go ]; do sleep 0.05; done\n"
             "printf '\\033[1;1H\\033[48;2;0;255;0m%40s\\033[0m\\033[12;1H' ''; echo came-while-hidden\n");
  s.run("bash later.sh", "waiting-for-go");
  const std::vector<uint32_t> before = s.settled();
  const auto green_row = [](const std::vector<uint32_t>& rows) {
    int n = 0;
    for (uint32_t p : rows) n += near_colour(p, kGreen);
    return n > 2000;
  };
  ASSERT_FALSE(green_row(before));

  Reply hidden = s.dovrin->call(s.dovrin->main_token(), "hide_embedded_terminal", R"({"projectId":1})");
  ASSERT_EQ(hidden.status, 200) << hidden.body;
  ASSERT_TRUE(eventually([&] { return s.top_rows() != before; })) << "the view never went";
  write_file(s.project.path() / "go", "");
  ASSERT_TRUE(s.shows("came-while-hidden")) << s.screen();

  Reply shown = s.dovrin->call(s.dovrin->main_token(), "show_embedded_terminal", box_args(s));
  ASSERT_EQ(shown.status, 200) << shown.body;
  // Every look until the new row shows: the page, or the view as it is now.
  int stale = 0;
  EXPECT_TRUE(test_wait::until(
      [&] {
        const std::vector<uint32_t> now = s.top_rows();
        if (now == before) ++stale;
        return green_row(now);
      },
      "the row written while the view was hidden", std::chrono::seconds(60)));
  EXPECT_EQ(stale, 0) << "the view showed the frame from before it was hidden";
}

// The shell exits and nothing else happens: the page's line saying so is
// drawn above the view, which moves down to leave it room, with the
// terminal's last screen on it.
TEST(TerminalExit, TheLineOfAnEndedShellIsDrawnWithNothingElseHappening) {
  TerminalAtBox s;
  Reply created =
      s.dovrin->call(s.dovrin->main_token(), "create_project",
                     nlohmann::json{{"input", {{"name", "ending"}, {"localPath", s.project.path().string()}}}}.dump());
  ASSERT_EQ(created.status, 200) << created.body;
  ASSERT_EQ(nlohmann::json::parse(created.body).at("id").get<int64_t>(), 1);
  // The terminal's background, from a blank part of the fixture's box.
  const uint32_t background = s.settled()[size_t(kBoxHeight / 4 - 10) * kBoxWidth + kBoxWidth - 40];
  auto [left, top] = s.display.position_of(s.main);
  auto [width, height] = s.display.size_of(s.main);
  const auto window = [&] { return shot_of(s.display, left, top, width, height); };
  // Where the page shows the view.
  const auto view = [&] { return filled_by(window(), background); };
  std::optional<std::array<int, 4>> running;
  ASSERT_TRUE(open_project_tab(*s.dovrin, 1, "terminal",
                               [&] {
                                 // Placed by the page, off the fixture's box, and settled there.
                                 const auto first = view();
                                 if (!first || ((*first)[0] == kBoxX && (*first)[1] == kBoxY)) return false;
                                 std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                 return (running = view()) == first;
                               }))
      << "the page never placed the view: " << s.dovrin->error_output();
  // A fresh screen that says its size, so that its cells can be found.
  s.run("clear; echo ending-'ready'; echo \"size $(stty size)\"", "ending-ready");
  std::optional<std::pair<int, int>> size;
  ASSERT_TRUE(test_wait::until([&] { return bool(size = last_size(s.screen())); }, "the terminal's size",
                               std::chrono::seconds(60)));
  // The screen to compare with, once its frame is drawn: the prompt shows
  // across the middle of the third row, beyond where a cursor alone could
  // be.
  const int cell_width = (*running)[2] / size->second, cell_height = (*running)[3] / size->first;
  Shot shown;
  ASSERT_TRUE(test_wait::until(
      [&] {
        shown = window();
        const int left = (*running)[0] + 2 * cell_width, top = (*running)[1] + 2 * cell_height + cell_height / 4;
        return shown.count(left, top, 6 * cell_width, cell_height / 2, background) < 6 * cell_width * (cell_height / 2);
      },
      "the fresh prompt drawn", std::chrono::seconds(60)));

  s.type("exit 3");
  s.key("Return");
  std::optional<std::array<int, 4>> ended;
  ASSERT_TRUE(test_wait::until([&] { return (ended = view()) && (*ended)[1] >= (*running)[1] + 16; },
                               "the view pushed down by the line of the ended shell", std::chrono::seconds(60)));
  // The line is drawn where the view's top rows were: text on the page's
  // own colour, none of the terminal's left there. The page may paint the
  // line a frame after the view has moved.
  const int x = (*running)[0], y = (*running)[1], w = (*running)[2], h = (*ended)[1] - (*running)[1];
  const auto text_pixels = [&](const Shot& shot) {
    std::map<uint32_t, int> colours;
    for (int row = y; row < y + h; ++row)
      for (int column = x; column < x + w; ++column)
        ++colours[shot.pixels[size_t(row) * size_t(width) + size_t(column)]];
    const uint32_t paper =
        std::max_element(colours.begin(), colours.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    return w * h - shot.count(x, y, w, h, paper);
  };
  Shot after;
  EXPECT_TRUE(test_wait::until([&] { return text_pixels(after = window()) > 300; }, "the text of the line drawn",
                               std::chrono::seconds(60)));
  for (int row = y; row < y + h; ++row)
    ASSERT_FALSE(long_run(after, x, row, 1, 0, w, background)) << "the view still covers the line at " << row - y;
  // The view below shows the screen it had: its top row as it was.
  const int columns = std::min(w, (*ended)[2]);
  int same = 0;
  for (int dy = 0; dy < 16; ++dy)
    for (int dx = 0; dx < columns; ++dx)
      same += after.pixels[size_t((*ended)[1] + dy) * size_t(width) + size_t((*ended)[0] + dx)] ==
              shown.pixels[size_t(y + dy) * size_t(width) + size_t(x + dx)];
  EXPECT_EQ(same, 16 * columns) << "the moved view does not show the terminal's last screen";
}

}  // namespace
}  // namespace desktop_test
