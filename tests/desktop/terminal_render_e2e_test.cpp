// What the embedded terminal draws, as a user sees it: the real dovrin under
// Xvfb with openbox, a project's terminal running a small driver that runs
// what the test hands it (cat of prepared screens, less, man), checked on the
// pixels of the X screen. The cursor in every style and unfocused, every
// decoration, box drawing and blocks, the other sprite families, and the font
// size in points at 96 dpi beside xterm's. One application serves every case.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "desktop_session.h"

namespace desktop_test {
namespace {

constexpr uint32_t kBackground = 0x101820;
constexpr uint32_t kForeground = 0xD0D0D0;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kYellow = 0xFFFF00;
constexpr uint32_t kCyan = 0x00FFFF;
constexpr uint32_t kMagenta = 0xFF00FF;
constexpr uint32_t kWhite = 0xFFFFFF;

bool near(uint32_t p, uint32_t colour, int tolerance = 24) {
  for (int shift : {16, 8, 0})
    if (std::abs(int((p >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

// The terminal's box on the page, in window pixels.
constexpr int kBoxX = 40, kBoxY = 60, kBoxW = 640, kBoxH = 400;
constexpr int kPadding = 4;  // window-padding-x and -y, at a content scale of 1
constexpr double kPoints = 11;

// How far a pixel has gone from the background towards a colour, 0 to 1:
// the coverage of an anti-aliased edge. Channels the two share must stay put.
double coverage(uint32_t p, uint32_t colour, uint32_t background) {
  double least = 1;
  for (int shift : {16, 8, 0}) {
    const int v = int((p >> shift) & 0xFF), c = int((colour >> shift) & 0xFF), b = int((background >> shift) & 0xFF);
    if (std::abs(c - b) < 64) {
      if (std::abs(v - b) > 40 && std::abs(v - c) > 40) return 0;
      continue;
    }
    least = std::min(least, double(v - b) / double(c - b));
  }
  return least;
}

// A rectangle of the screen, with lookups in its own coordinates. A
// fraction of 0 asks for the colour itself; above 0, for pixels at least
// that far from the background towards it.
struct Shot {
  int width = 0, height = 0;
  uint32_t background = kBackground;
  std::vector<uint32_t> pixels;
  bool is(int x, int y, uint32_t colour, double fraction = 0) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
    return fraction == 0 ? near(p, colour) : coverage(p, colour, background) >= fraction;
  }
  // Pixels of the colour in a rectangle.
  int count(int x0, int y0, int w, int h, uint32_t colour, double fraction = 0) const {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) n += is(x, y, colour, fraction);
    return n;
  }
  // The rows (or columns) of a rectangle that hold the colour.
  std::vector<int> rows_with(int x0, int y0, int w, int h, uint32_t colour, double fraction = 0) const {
    std::vector<int> rows;
    for (int y = y0; y < y0 + h; ++y)
      if (count(x0, y, w, 1, colour, fraction) > 0) rows.push_back(y - y0);
    return rows;
  }
  std::vector<int> columns_with(int x0, int y0, int w, int h, uint32_t colour, double fraction = 0) const {
    std::vector<int> columns;
    for (int x = x0; x < x0 + w; ++x)
      if (count(x, y0, 1, h, colour, fraction) > 0) columns.push_back(x - x0);
    return columns;
  }
};

// Where each run of consecutive values starts: {1,2,3,7,8} gives {1,7}.
std::vector<int> run_starts(const std::vector<int>& values) {
  std::vector<int> starts;
  for (size_t i = 0; i < values.size(); ++i)
    if (i == 0 || values[i] != values[i - 1] + 1) starts.push_back(values[i]);
  return starts;
}
int runs(const std::vector<int>& values) { return int(run_starts(values).size()); }

// Where the grid lies in the shot of the box, and its cell size in pixels.
struct Grid {
  int x0 = 0, y0 = 0, cw = 0, ch = 0;
  int x(int column) const { return x0 + column * cw; }
  int y(int row) const { return y0 + row * ch; }
};

struct Session {
  XDisplay display{2200, 1000};
  std::optional<Child> openbox;
  dovrin_test::TempDir work;
  std::unique_ptr<DovrinDesktop> dovrin;
  Window main = 0;
  int serial = 0;

  Session() {
    // Fonts in points at 96 dpi, as a desktop sets it (GTK and xterm read it).
    const char resources[] = "Xft.dpi:\t96\n";
    XChangeProperty(display.x(), DefaultRootWindow(display.x()), XA_RESOURCE_MANAGER, XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(resources), sizeof resources - 1);
    XSync(display.x(), False);
    openbox.emplace(start_openbox(display));

    // The driver runs each line written to its pipe, with the terminal as its
    // terminal; nothing else writes to the screen or moves the cursor. (Echo
    // stays on: a terminal without echo shows the password lock as cursor.)
    const auto driver = work.path() / "driver.sh";
    std::ofstream(driver) << "while :; do\n  IFS= read -r line < \"$0.pipe\" && eval \"$line\"\ndone\n";
    if (mkfifo((driver.string() + ".pipe").c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    dovrin = std::make_unique<DovrinDesktop>(display, std::map<std::string, std::string>{{"SHELL", "/bin/sh"}});
    std::ofstream(dovrin->engine_config())
        << std::hex << "command = /bin/sh " << driver.string() << "\nbackground = " << kBackground
        << "\nforeground = " << kForeground
        << "\ncursor-color = ff0000\ncursor-text = 00ff00\ncursor-style-blink = false"
        << "\nfont-size = " << std::dec << kPoints << "\nwindow-padding-x = " << kPadding
        << "\nwindow-padding-y = " << kPadding << "\n";
    main = started_main_window(display, *dovrin);
    display.xdotool("windowmove --sync " + std::to_string(display.frame_of(main)) + " 0 0");
    const std::string args = R"({"projectId":1,"workingDirectory":")" + work.path().string() + R"(","x":)" +
                             std::to_string(kBoxX) + R"(,"y":)" + std::to_string(kBoxY) + R"(,"width":)" +
                             std::to_string(kBoxW) + R"(,"height":)" + std::to_string(kBoxH) + "}";
    Reply shown = dovrin->call(dovrin->main_token(), "show_embedded_terminal", args);
    if (shown.status != 200) throw std::runtime_error("show failed: " + shown.body);
    if (!eventually([&] { return shot().is(kBoxW / 2, kBoxH - 3, kBackground); }))
      throw std::runtime_error("the terminal never showed: " + dovrin->error_output());
    focus_terminal();
  }

  // The terminal's box as the screen shows it.
  Shot shot() const {
    auto [left, top] = display.position_of(main);
    Shot s;
    s.width = kBoxW;
    s.height = kBoxH;
    s.pixels = display.screen_pixels(left + kBoxX, top + kBoxY, kBoxW, kBoxH);
    if (s.pixels.size() != size_t(kBoxW) * kBoxH) s.pixels.assign(size_t(kBoxW) * kBoxH, 0);
    return s;
  }

  std::vector<std::string> screen_lines() const {
    std::istringstream in(terminal_screen(*dovrin, 1));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool screen_has(const std::string& text) const {
    for (const auto& line : screen_lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  // Hands the driver one line to run; false when it never takes it.
  bool run(const std::string& line) {
    const std::string pipe = (work.path() / "driver.sh.pipe").string();
    int fd = -1;
    // The driver opens its pipe between commands: until then nobody reads.
    eventually([&] { return (fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
    if (fd < 0) return false;
    const std::string text = line + "\n";
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return written;
  }

  // Shows prepared bytes and waits until the screen text has `marker`.
  bool show(const std::string& bytes, const std::string& marker) {
    const auto file = work.path() / ("screen" + std::to_string(++serial));
    std::ofstream(file, std::ios::binary) << bytes;
    return run("cat " + file.string()) && eventually([&] { return screen_has(marker); });
  }

  void focus_terminal() {
    display.xdotool("windowactivate --sync " + std::to_string(main));
    display.xdotool("windowfocus --sync " + std::to_string(main));
  }
};

Session* session = nullptr;

class TerminalRender : public ::testing::Test {
 public:
  static void SetUpTestSuite() { session = new Session(); }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }

 protected:
  Session& s = *session;

  // The grid: it starts inside the configured padding, and its cell is
  // the pitch of a letter repeated 20 columns and 10 rows apart (whatever
  // the letter's own bearings, and drawn by the fonts, not the sprites).
  static Grid grid() {
    static std::optional<Grid> found;
    if (found) return *found;
    EXPECT_TRUE(session->show("\x1b[0m\x1b[H\x1b[2J\x1b[38;2;0;255;0mI\x1b[1;21HI\x1b[11;1HI\x1b[0m\x1b[13;1Hpitch",
                              "pitch"));
    Grid g;
    g.x0 = g.y0 = kPadding;
    Shot shot;
    std::vector<int> columns, rows;
    EXPECT_TRUE(eventually([&] {
      shot = session->shot();
      columns = run_starts(shot.columns_with(0, 0, kBoxW, kBoxH, kGreen, 0.5));
      rows = run_starts(shot.rows_with(0, 0, kBoxW, kBoxH, kGreen, 0.5));
      return columns.size() == 2 && rows.size() == 2;
    })) << "no three letters";
    if (columns.size() != 2 || rows.size() != 2) return g;
    g.cw = (columns[1] - columns[0]) / 20;
    g.ch = (rows[1] - rows[0]) / 10;
    found = g;
    return g;
  }
};

TEST_F(TerminalRender, AFullBlockFillsItsCellExactly) {
  const Grid g = grid();
  ASSERT_GT(g.cw, 3);
  ASSERT_GT(g.ch, 6);
  ASSERT_TRUE(s.show("\x1b[0m\x1b[H\x1b[2J\x1b[38;2;0;255;0m\u2588 \u2588\x1b[0m\r\n\r\nblocks", "blocks"));
  Shot shot;
  ASSERT_TRUE(eventually([&] { return (shot = s.shot()).count(g.x(2), g.y(0), g.cw, g.ch, kGreen) > 0; }));
  // Every pixel of the cell is the block's, and nothing of it lies outside.
  EXPECT_EQ(shot.count(g.x(0), g.y(0), g.cw, g.ch, kGreen), g.cw * g.ch);
  EXPECT_EQ(shot.count(g.x(1), g.y(0), g.cw, g.ch, kGreen), 0);
  EXPECT_EQ(shot.count(g.x(0), g.y(1), g.cw, g.ch, kGreen), 0);
  EXPECT_EQ(shot.count(g.x(2), g.y(0), g.cw, g.ch, kGreen), g.cw * g.ch);
}

TEST_F(TerminalRender, BoxDrawingRowsMeetWithoutASeam) {
  const Grid g = grid();
  const std::string box = "\x1b[0m\x1b[H\x1b[2J\x1b[38;2;255;0;255m"
                          "\u250c\u2500\u2500\u2510\r\n\u2502  \u2502\r\n\u2502  \u2502\r\n\u2502  \u2502\r\n"
                          "\u2514\u2500\u2500\u2518\x1b[0m\r\n\r\nbox-drawn";
  ASSERT_TRUE(s.show(box, "box-drawn"));
  Shot shot;
  ASSERT_TRUE(eventually([&] { return (shot = s.shot()).count(g.x(0), g.y(2), g.cw, g.ch, kMagenta) > 0; }));
  // The left line, from the middle of the corner's row to the middle of the
  // lower corner's: magenta in every row, across every cell boundary.
  const auto left = shot.columns_with(g.x(0), g.y(2), g.cw, g.ch, kMagenta);
  ASSERT_FALSE(left.empty());
  const int column = g.x(0) + left[left.size() / 2];
  for (int y = g.y(0) + g.ch / 2 + 1; y < g.y(4) + g.ch / 2; ++y)
    EXPECT_TRUE(shot.is(column, y, kMagenta)) << "a gap at row " << y - g.y0 << " of the line (cell " << g.ch << ")";
  // The top line from the corner's middle to the other corner's, across the cells.
  const auto top = shot.rows_with(g.x(1), g.y(0), g.cw, g.ch, kMagenta);
  ASSERT_FALSE(top.empty());
  const int row = g.y(0) + top[top.size() / 2];
  for (int x = g.x(0) + g.cw / 2 + 1; x < g.x(3) + g.cw / 2; ++x)
    EXPECT_TRUE(shot.is(x, row, kMagenta)) << "a gap at column " << x - g.x0;
}

// Decorations on blank cells, so only the decoration has ink: in the
// underline colour (SGR 58) or, without one, the text's.
TEST_F(TerminalRender, EveryDecorationIsDrawnInItsColour) {
  const Grid g = grid();
  const std::string blanks = "        ";  // 8 cells
  const std::string red = "\x1b[58;2;255;0;0m";
  const std::string screen = "\x1b[0m\x1b[H\x1b[2J" + red + "\x1b[4m" + blanks + "\x1b[0m\r\n" + red + "\x1b[4:2m" +
                             blanks + "\x1b[0m\r\n" + red + "\x1b[4:3m" + blanks + "\x1b[0m\r\n" + red + "\x1b[4:4m" +
                             blanks + "\x1b[0m\r\n" + red + "\x1b[4:5m" + blanks + "\x1b[0m\r\n" +
                             "\x1b[9;38;2;255;255;0m" + blanks + "\x1b[0m\r\n" + "\x1b[53;38;2;0;255;255m" + blanks +
                             "\x1b[0m\r\n" + "\x1b[4;38;2;0;255;255m" + blanks + "\x1b[0m\r\n\r\ndecorated";
  ASSERT_TRUE(s.show(screen, "decorated"));
  Shot shot;
  ASSERT_TRUE(eventually([&] { return (shot = s.shot()).count(g.x(0), g.y(7), 8 * g.cw, g.ch, kCyan) > 0; }))
      << "no underline in the text's colour";
  const int w = 8 * g.cw;
  auto band = [&](int row, uint32_t colour) { return shot.rows_with(g.x(0), g.y(row), w, g.ch, colour); };
  auto full_rows = [&](int row, uint32_t colour) {
    std::vector<int> out;
    for (int y : band(row, colour))
      if (shot.count(g.x(0), g.y(row) + y, w, 1, colour) == w) out.push_back(y);
    return out;
  };
  // Single: one band across all eight cells, in the lower part of the cell.
  const auto single = band(0, kRed);
  ASSERT_FALSE(single.empty()) << "no single underline";
  EXPECT_EQ(runs(single), 1);
  EXPECT_EQ(full_rows(0, kRed), single);
  EXPECT_GT(single.front(), g.ch / 2);
  // Double: two full bands with a gap between them.
  EXPECT_EQ(runs(band(1, kRed)), 2) << "no double underline";
  EXPECT_EQ(full_rows(1, kRed), band(1, kRed));
  // Curly: a wave, higher in the middle of a cell than at its edges.
  const auto middle = shot.rows_with(g.x(0) + g.cw / 2, g.y(2), 1, g.ch, kRed, 0.3);
  const auto edge = shot.rows_with(g.x(1), g.y(2), 1, g.ch, kRed, 0.3);
  ASSERT_FALSE(middle.empty()) << "no curly underline";
  ASSERT_FALSE(edge.empty());
  EXPECT_LT(middle.front(), edge.front());
  // Dotted and dashed: gaps along the line, many small dots, fewer longer dashes.
  const auto dotted = shot.columns_with(g.x(0), g.y(3), w, g.ch, kRed, 0.3);
  const auto dashed = shot.columns_with(g.x(0), g.y(4), w, g.ch, kRed);
  EXPECT_GE(runs(dotted), 8) << "no dotted underline";
  EXPECT_GE(runs(dashed), 4) << "no dashed underline";
  EXPECT_LT(runs(dashed), runs(dotted));
  // Strikethrough through the middle, overline at the top, both across the cells.
  const auto struck = full_rows(5, kYellow);
  ASSERT_FALSE(struck.empty()) << "no strikethrough";
  EXPECT_GT(struck.front(), g.ch / 4);
  EXPECT_LT(struck.back(), 3 * g.ch / 4);
  const auto over = full_rows(6, kCyan);
  ASSERT_FALSE(over.empty()) << "no overline";
  EXPECT_LT(over.back(), g.ch / 4);
  // Without an underline colour the underline takes the text's.
  EXPECT_EQ(full_rows(7, kCyan), single);
}

TEST_F(TerminalRender, OtherSpriteFamiliesAreDrawnToTheCell) {
  const Grid g = grid();
  const std::string screen = "\x1b[0m\x1b[H\x1b[2J\x1b[38;2;255;255;255m\u28ff \ue0b0 \U0001fb00\x1b[0m\r\n\r\nsprites";
  ASSERT_TRUE(s.show(screen, "sprites"));
  Shot shot;
  ASSERT_TRUE(eventually([&] { return (shot = s.shot()).count(g.x(4), g.y(0), g.cw, g.ch, kWhite) > 0; }));
  // Braille ⣿: four dots down each side, two across.
  const auto braille_columns = shot.columns_with(g.x(0), g.y(0), g.cw, g.ch, kWhite);
  ASSERT_FALSE(braille_columns.empty()) << "no braille";
  EXPECT_EQ(runs(braille_columns), 2);
  EXPECT_EQ(runs(shot.rows_with(g.x(0) + braille_columns.front(), g.y(0), 1, g.ch, kWhite)), 4);
  // Powerline : a triangle from the whole left edge to a point at the right.
  EXPECT_EQ(shot.count(g.x(2), g.y(0), 1, g.ch, kWhite, 0.3), g.ch) << "the triangle's left edge";
  EXPECT_LT(shot.count(g.x(2) + g.cw - 1, g.y(0), 1, g.ch, kWhite, 0.3), g.ch / 3);
  // Sextant 🬀: the upper left sixth, whole, and nothing else.
  const int sw = g.cw / 2, sh = g.ch / 3;
  EXPECT_EQ(shot.count(g.x(4), g.y(0), sw, sh, kWhite), sw * sh) << "the sextant";
  EXPECT_EQ(shot.count(g.x(4) + sw + 1, g.y(0), g.cw - sw - 1, g.ch, kWhite), 0);
  EXPECT_EQ(shot.count(g.x(4), g.y(0) + sh + 1, g.cw, g.ch - sh - 1, kWhite), 0);
}

// The cursor over an 'X' at row 4, column 2, in each style the program asks
// for (steady), then with the focus elsewhere.
TEST_F(TerminalRender, TheCursorInEveryStyleAndUnfocused) {
  const Grid g = grid();
  const int cx = g.x(2), cy = g.y(4);
  auto place = [&](const char* style, const std::string& marker) {
    return s.show(std::string("\x1b[0m\x1b[H\x1b[2J\x1b[7;1H") + marker + "\x1b[5;3HX\x1b[5;3H\x1b[" + style + " q",
                  marker);
  };
  Shot shot;
  // Block: red over the whole cell, the X in cursor-text's green on it.
  ASSERT_TRUE(place("2", "cursor-block"));
  EXPECT_TRUE(eventually([&] { return (shot = s.shot()).count(cx, cy, g.cw, 1, kRed) == g.cw; }))
      << "no red block cursor";
  EXPECT_EQ(shot.count(cx, cy, 1, g.ch, kRed), g.ch);
  EXPECT_GT(shot.count(cx, cy, g.cw, g.ch, kGreen), 3) << "the X under the block is not in cursor-text";
  EXPECT_EQ(shot.count(cx + g.cw, cy, g.cw, g.ch, kRed), 0);

  // Bar: a thin red line at the cell's left edge; the X in the text colour.
  ASSERT_TRUE(place("6", "cursor-bar"));
  EXPECT_TRUE(eventually([&] {
    shot = s.shot();
    return shot.count(cx - 2, cy, 4, g.ch, kRed) >= g.ch && shot.count(cx + 2, cy, g.cw - 2, g.ch, kRed) == 0;
  })) << "no bar cursor";
  EXPECT_LE(shot.columns_with(cx - 2, cy, g.cw + 2, g.ch, kRed).size(), 2u);
  EXPECT_EQ(shot.count(cx, cy, g.cw, g.ch, kGreen), 0);

  // Underline: red rows at the bottom of the cell only.
  ASSERT_TRUE(place("4", "cursor-under"));
  EXPECT_TRUE(eventually([&] {
    shot = s.shot();
    return shot.count(cx, cy + g.ch / 2, g.cw, g.ch / 2, kRed) >= g.cw && shot.count(cx, cy, g.cw, g.ch / 2, kRed) == 0;
  })) << "no underline cursor";
  const auto under = shot.rows_with(cx, cy, g.cw, g.ch, kRed);
  ASSERT_FALSE(under.empty());
  EXPECT_EQ(shot.count(cx, cy + under.front(), g.cw, 1, kRed), g.cw);

  // Unfocused: a hollow block, its frame red and its middle not.
  ASSERT_TRUE(place("2", "cursor-hollow"));
  ASSERT_TRUE(eventually([&] { return s.shot().count(cx, cy, g.cw, 1, kRed) == g.cw; }));
  Child other({"xterm", "-T", "focus-elsewhere", "-geometry", "20x5+1500+600"}, {{"DISPLAY", s.display.name()}});
  std::optional<Window> elsewhere;
  ASSERT_TRUE(eventually([&] { return (elsewhere = s.display.find_window("focus-elsewhere")) && s.display.is_viewable(*elsewhere); }));
  s.display.xdotool("windowfocus --sync " + std::to_string(*elsewhere));
  EXPECT_TRUE(eventually([&] {
    shot = s.shot();
    return shot.count(cx, cy, g.cw, 1, kRed) == g.cw && shot.count(cx + 2, cy + 2, g.cw - 4, g.ch - 4, kRed) == 0;
  })) << "no hollow cursor while unfocused";
  EXPECT_EQ(shot.count(cx, cy, 1, g.ch, kRed), g.ch);
  EXPECT_EQ(shot.count(cx, cy + g.ch - 1, g.cw, 1, kRed), g.cw);
  s.focus_terminal();
  EXPECT_TRUE(eventually([&] { return s.shot().count(cx + 2, cy + 2, g.cw - 4, g.ch - 4, kRed) > 0; }))
      << "the block did not come back with the focus";
}

// less and man underline with the terminal's "us" capability; LESS_TERMCAP_us
// gives it a known colour (SGR 58), so the underline shows as red pixels
// under exactly the underlined words.
const char* kRedUnderline = "LESS_TERMCAP_us=$(printf '\\033[4;58;2;255;0;0m') LESS_TERMCAP_ue=$(printf '\\033[24m')";

// Red underlines under each of `words` in the screen's line with `text`, all
// along each word, and none under the text's first word.
void expect_red_under(const Session& s, const Grid& g, const std::string& text, std::vector<std::string> words) {
  int row = -1;
  size_t column = std::string::npos;
  const auto lines = s.screen_lines();
  for (size_t i = 0; i < lines.size() && row < 0; ++i)
    if ((column = lines[i].find(text)) != std::string::npos) row = int(i);
  ASSERT_GE(row, 0) << text << " is not on the screen";
  Shot shot;
  const int first = int(column + text.find(words.front()));
  EXPECT_TRUE(eventually([&] { return (shot = s.shot()).count(g.x(first), g.y(row), g.cw, g.ch, kRed) > 0; }))
      << "no red underline under " << words.front();
  for (const auto& word : words) {
    const int start = int(column + text.find(word)), cells = int(word.size());
    const auto rows = shot.rows_with(g.x(start), g.y(row), cells * g.cw, g.ch, kRed);
    ASSERT_FALSE(rows.empty()) << "no red underline under " << word;
    EXPECT_GT(rows.front(), g.ch / 2) << "the underline is not below " << word;
    EXPECT_EQ(shot.count(g.x(start), g.y(row) + rows.front(), cells * g.cw, 1, kRed), cells * g.cw) << word;
  }
  const size_t plain = text.find(' ');
  EXPECT_EQ(shot.count(g.x(int(column)), g.y(row), int(plain) * g.cw, g.ch, kRed), 0) << "under " << text.substr(0, plain);
}

TEST_F(TerminalRender, LessUnderlinesInTheUnderlineColour) {
  const Grid g = grid();
  std::string text = "plain ";
  for (char c : std::string("underlined words")) text += std::string("_\b") + c;
  text += " tail\n";
  std::ofstream(s.work.path() / "page.txt", std::ios::binary) << text;
  ASSERT_TRUE(s.run(std::string(kRedUnderline) + " less " + (s.work.path() / "page.txt").string()));
  ASSERT_TRUE(eventually([&] { return s.screen_has("plain underlined words tail"); })) << "less did not show the page";
  expect_red_under(s, g, "plain underlined words tail", {"underlined words"});
  s.focus_terminal();
  s.display.xdotool("key q");
  EXPECT_TRUE(eventually([&] { return !s.screen_has("underlined words"); })) << "less did not quit";
}

TEST_F(TerminalRender, ManUnderlinesInTheUnderlineColour) {
  const Grid g = grid();
  std::ofstream(s.work.path() / "demo.1") << ".TH DEMO 1\n.SH NAME\ndemo \\- a page\n.SH DESCRIPTION\n"
                                             "Plain \\fIunderlined words\\fR here.\n";
  ASSERT_TRUE(s.run(std::string(kRedUnderline) + " MANPAGER=less MANWIDTH=60 man -l " +
                    (s.work.path() / "demo.1").string()));
  ASSERT_TRUE(eventually([&] { return s.screen_has("Plain underlined words here."); })) << "man did not show the page";
  expect_red_under(s, g, "Plain underlined words here.", {"underlined", "words"});
  s.focus_terminal();
  s.display.xdotool("key q");
  EXPECT_TRUE(eventually([&] { return !s.screen_has("underlined words"); })) << "man did not quit";
}

// 11 points at 96 dpi: the text as large as in xterm with the same font.
// The cell rounds the font's line height (19.36 pixels here) as a whole,
// where Xft rounds ascent and descent outward one by one, so the cells may
// differ by that one pixel; the letters themselves must not.
TEST_F(TerminalRender, ElevenPointsAt96DpiIsXtermsSize) {
  const Grid g = grid();
  ASSERT_TRUE(s.show("\x1b[0m\x1b[H\x1b[2J\x1b[38;2;255;255;255mHHHH\x1b[0m\r\n\r\nletters", "letters"));
  Shot ours;
  ASSERT_TRUE(eventually([&] { return (ours = s.shot()).count(g.x(0), g.y(0), 4 * g.cw, g.ch, kWhite, 0.5) > 0; }));
  const auto our_rows = ours.rows_with(g.x(0), g.y(0), 4 * g.cw, g.ch, kWhite, 0.5);

  Child xterm({"xterm", "-T", "xterm-reference", "-fa", "JetBrains Mono", "-fs", "11", "-geometry", "80x24+1400+0",
               "-b", "0", "+sb", "-fg", "white", "-bg", "black", "-e", "sh", "-c", "printf HHHH; sleep 600"},
              {{"DISPLAY", s.display.name()}});
  std::optional<Window> window;
  ASSERT_TRUE(eventually([&] { return (window = s.display.find_window("xterm-reference")) && s.display.is_viewable(*window); }));
  const auto [width, height] = s.display.size_of(*window);
  const int xterm_cw = width / 80, xterm_ch = height / 24;
  std::vector<int> xterm_rows;
  ASSERT_TRUE(eventually([&] {
    auto [left, top] = s.display.position_of(*window);
    Shot theirs;
    theirs.width = 4 * xterm_cw;
    theirs.height = xterm_ch;
    theirs.background = 0x000000;
    theirs.pixels = s.display.screen_pixels(left, top, theirs.width, theirs.height);
    xterm_rows = theirs.rows_with(0, 0, theirs.width, theirs.height, kWhite, 0.5);
    // Painted: the letters on xterm's black, its last row blank.
    return !xterm_rows.empty() && theirs.count(0, xterm_ch - 1, theirs.width, 1, 0x000000) == theirs.width;
  })) << "xterm never showed its letters";
  EXPECT_EQ(g.cw, xterm_cw);
  EXPECT_NEAR(g.ch, xterm_ch, 1);
  EXPECT_EQ(our_rows.size(), xterm_rows.size()) << "capital letters of different heights";
}

}  // namespace
}  // namespace desktop_test
