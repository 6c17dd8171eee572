// Writes docs/control-sequences.md: every control sequence the terminal acts
// on, with what it does and what it answers. Nothing is listed by hand: each
// candidate sequence goes through the real parser and dispatch (its actions)
// and through a terminal's I/O handler with the default configuration (its
// reply), so the page follows the code.
//
//   halvane-control-sequences <engine/terminal/modes.h> [docs/control-sequences.md]
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "terminal/terminal.h"
#include "termio/termio.h"
#include "termio/xtgettcap.h"
#include "vt/stream.h"
#include "vt/testing/action_recorder.h"

namespace {

using namespace halvane;

std::span<const uint8_t> bytes_of(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// One byte as a reader types it.
std::string byte_name(unsigned char c) {
  char hex[8];
  if (c == 0x1b) return "ESC";
  if (c == 0x07) return "BEL";
  if (c < 0x20) return std::string("^") + static_cast<char>(c + 0x40);
  if (c == 0x7f) return "DEL";
  if (c == ' ') return "SP";
  if (c >= 0x80) {
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    return hex;
  }
  return std::string(1, static_cast<char>(c));
}

// Bytes as a reader types them: CSI ? 1 $ p, OSC 10;? ST, DCS $ q m ST.
// Parameters and string payloads stay whole; other bytes are one word each.
std::string readable(std::string_view bytes) {
  std::vector<std::string> words;
  size_t i = 0;
  auto payload = [&](size_t from) {
    size_t end = from;
    while (end < bytes.size() && bytes[end] != 0x1b && bytes[end] != 0x07) ++end;
    if (from < end && bytes[from] == ' ') words.push_back("SP"), ++from;
    if (end > from) words.emplace_back(bytes.substr(from, end - from));
    return end;
  };
  while (i < bytes.size()) {
    const char c = bytes[i];
    const char next = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    if (c == 0x1b && next == '[') {
      words.push_back("CSI");
      i += 2;
      while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] < 0x40) {
        size_t end = i;
        while (end < bytes.size() &&
               ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';' || bytes[end] == ':'))
          ++end;
        if (end == i) words.push_back(byte_name(static_cast<unsigned char>(bytes[i++])));
        else words.emplace_back(bytes.substr(i, end - i)), i = end;
      }
      if (i < bytes.size()) words.push_back(byte_name(static_cast<unsigned char>(bytes[i++])));
    } else if (c == 0x1b && next == ']') {
      words.push_back("OSC");
      i = payload(i + 2);
    } else if (c == 0x1b && next == '_') {
      words.push_back("APC");
      i = payload(i + 2);
    } else if (c == 0x1b && next == 'P') {
      words.push_back("DCS");
      i += 2;
      // The introducer's bytes (parameters whole, up to the final letter), then the data.
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] < 0x7f) && bytes[i] != 0x1b) {
        size_t end = i;
        while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
        if (end == i) words.push_back(byte_name(static_cast<unsigned char>(bytes[i++])));
        else words.emplace_back(bytes.substr(i, end - i)), i = end;
      }
      if (i < bytes.size() && bytes[i] != 0x1b) words.push_back(byte_name(static_cast<unsigned char>(bytes[i++])));
      i = payload(i);
    } else if (c == 0x1b && next == '\\') {
      words.push_back("ST");
      i += 2;
    } else {
      words.push_back(byte_name(static_cast<unsigned char>(c)));
      ++i;
    }
  }
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  // Table cells: a bar would end the cell, a backtick the code span.
  std::string escaped;
  for (const char c : out) escaped += c == '|' ? std::string("\\|") : c == '`' ? std::string("'") : std::string(1, c);
  return escaped;
}

std::string code(std::string_view bytes) { return "`" + readable(bytes) + "`"; }

// The actions the dispatch makes of the bytes, one line each, printed text left out.
std::string actions_of(std::string_view bytes) {
  std::vector<std::string> lines;
  vt::Stream<vt::testing::Recorder> stream(vt::testing::Recorder{&lines});
  stream.next_bytes(bytes_of(bytes));
  std::string out;
  // OSC commands by their name (and colour operation), DCS strings by their hook.
  static const std::regex osc(R"(^osc_dispatch \.\{ \.(\w+)(?: = \.\{ \.op = \.(\w+))?.*)");
  for (const std::string& line : lines) {
    if (line.rfind("print ", 0) == 0 || line.rfind("dcs_put ", 0) == 0 || line == "dcs_unhook" ||
        line.rfind("apc_put ", 0) == 0 || line == "apc_end")
      continue;
    std::string shown = line;
    std::smatch m;
    if (std::regex_match(line, m, osc)) shown = "osc_dispatch " + m[1].str() + (m[2].matched ? " " + m[2].str() : "");
    else if (line.rfind("dcs_hook", 0) == 0) shown = "dcs_hook";
    if (!out.empty()) out += "; ";
    out += shown;
  }
  std::string escaped;
  for (const char c : out) escaped += c == '|' ? std::string("\\|") : std::string(1, c);
  return escaped;
}

// What the handler asks of the application, by name.
class NamedSurface : public termio::SurfaceLink {
 public:
  bool try_push(const termio::SurfaceMessage& m) override {
    static const char* names[] = {"set_title",
                                  "set_mouse_shape",
                                  "clipboard_read_request",
                                  "clipboard_write_request",
                                  "desktop_notification",
                                  "color_change",
                                  "pwd_change",
                                  "ring_bell",
                                  "progress_report",
                                  "start_command",
                                  "stop_command",
                                  "report_title"};
    const auto tag = static_cast<size_t>(m.tag);
    messages.push_back(tag < std::size(names) ? names[tag] : "message " + std::to_string(tag));
    return true;
  }
  void push(const termio::SurfaceMessage& m) override { (void)try_push(m); }

  std::vector<std::string> messages;
};

// A terminal with no child: the bytes are parsed as the read thread parses
// them, and what it would send back is read from its mailbox.
class Answerer {
 public:
  Answerer() {
    config_ = config::clone(config::default_config());
    termio::Termio::Options o;
    o.config = &config_;
    o.size.cell = {10, 20};
    o.size.screen = {800, 480};
    o.mutex = &mutex_;
    o.surface = &surface_;
    config::Command never_started;
    never_started.tag = config::Command::Tag::direct;
    never_started.argv = {"/bin/true"};
    o.exec.command = never_started;
    auto t = termio::Termio::create(std::move(o));
    if (!t) {
      std::cerr << "halvane-control-sequences: no terminal\n";
      std::exit(1);
    }
    termio_ = std::move(*t);
  }

  // The reply to `bytes`, in readable form; the I/O thread's own work is named.
  std::string reply(std::string_view bytes) {
    termio_->apply_pty_output(bytes_of(bytes));
    std::string written, other;
    while (auto m = termio_->mailbox->pop()) {
      using Tag = termio::Message::Tag;
      switch (m->tag) {
        case Tag::write_small:
        case Tag::write_stable:
        case Tag::write_alloc: {
          const auto out = m->write.slice();
          written.append(reinterpret_cast<const char*>(out.data()), out.size());
          termio::release(*m);
          break;
        }
        case Tag::size_report: written += termio::encode_size_report(m->size_report_style, termio_->size); break;
        case Tag::color_scheme_report:
          // Forced: a request's answer; otherwise only a change of scheme is told.
          if (m->flag) other = "the colour scheme: `CSI ? 997 ; 1 n` dark, `CSI ? 997 ; 2 n` light";
          break;
        default: termio::release(*m);
      }
    }
    for (const auto& m : surface_.messages) other += (other.empty() ? "" : "; ") + std::string("asks the app: ") + m;
    surface_.messages.clear();
    // Back to the start for the next sequence.
    termio_->apply_pty_output(
        bytes_of("\x1b"
                 "c"));
    while (auto m = termio_->mailbox->pop()) termio::release(*m);
    surface_.messages.clear();
    // The build's version would change the page with every commit.
    static const std::regex version(R"(\|(\w+) [^\x1b]+\x1b)");
    written = std::regex_replace(written, version, "|$1 <version>\x1b");
    if (!written.empty()) return code(written);
    return other;
  }

 private:
  config::Config config_;
  std::mutex mutex_;
  NamedSurface surface_;
  std::unique_ptr<termio::Termio> termio_;
};

std::string or_none(std::string reply) { return reply.empty() ? "none" : reply; }

struct Row {
  std::string sequence, actions, reply;
};

void table(const char* title, const char* intro, const std::vector<Row>& rows) {
  std::cout << "\n## " << title << "\n\n";
  if (*intro) std::cout << intro << "\n\n";
  std::cout << "| sequence | action | reply |\n| --- | --- | --- |\n";
  for (const Row& r : rows)
    std::cout << "| " << code(r.sequence) << " | " << r.actions << " | " << (r.reply.empty() ? "none" : r.reply)
              << " |\n";
}

// Each candidate that the dispatch acts on or the terminal answers.
std::vector<Row> probe(Answerer& answer, const std::vector<std::string>& candidates) {
  std::vector<Row> rows;
  for (const std::string& c : candidates) {
    Row r{c, actions_of(c), answer.reply(c)};
    if (r.actions.empty() && r.reply.empty()) continue;
    rows.push_back(std::move(r));
  }
  return rows;
}

// The rows the dispatch recognises (SGR numbers it does not know are passed on as unknown).
std::vector<Row> known(std::vector<Row> rows) {
  std::erase_if(rows, [](const Row& r) { return r.actions.find(" unknown ") != std::string::npos; });
  return rows;
}

std::vector<std::string> controls() {
  std::vector<std::string> out;
  for (int b = 0; b < 0x20; ++b) out.push_back(std::string(1, static_cast<char>(b)));
  return out;
}

std::vector<std::string> escapes() {
  std::vector<std::string> out;
  for (const char* intermediate : {"", "(", ")", "*", "+", "#", " ", "%"}) {
    for (int f = 0x30; f < 0x7f; ++f) out.push_back(std::string("\x1b") + intermediate + static_cast<char>(f));
  }
  return out;
}

// Each CSI form with the first of a few parameter lists the dispatch takes;
// modes, SGR, reports and window operations have sections of their own.
std::vector<Row> csi_forms(Answerer& answer) {
  std::vector<Row> rows;
  for (const char* marker : {"", "?", ">", "=", "<"}) {
    for (const char* intermediate : {"", " ", "!", "\"", "$", "'", "*"}) {
      for (int f = 0x40; f < 0x7f; ++f) {
        for (const char* params : {"", "1", "1;1"}) {
          const std::string s = std::string("\x1b[") + marker + params + intermediate + static_cast<char>(f);
          Row r{s, actions_of(s), answer.reply(s)};
          if (r.actions.empty() && r.reply.empty()) continue;
          rows.push_back(std::move(r));
          break;
        }
      }
    }
  }
  return rows;
}

std::vector<std::string> numbered(const char* before, int from, int to, const char* after) {
  std::vector<std::string> out;
  for (int n = from; n <= to; ++n) out.push_back(before + std::to_string(n) + after);
  return out;
}

// The mode names as modes.h declares them, by their number and kind.
std::map<std::pair<bool, int>, std::string> mode_names(const char* header) {
  std::map<std::pair<bool, int>, std::string> names;
  std::ifstream in(header);
  const std::regex line(R"(inline constexpr Mode (\w+) = Mode::(ansi|dec)\((\d+)\);)");
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    if (std::regex_search(text, m, line)) names[{m[2] == "ansi", std::stoi(m[3])}] = m[1];
  }
  return names;
}

void modes(Answerer& answer, const char* header) {
  namespace tm = terminal::modes;
  const auto names = mode_names(header);
  if (names.size() != static_cast<size_t>(tm::kModeCount)) {
    std::cerr << "halvane-control-sequences: " << names.size() << " mode names in " << header << ", " << tm::kModeCount
              << " modes\n";
    std::exit(1);
  }
  std::cout << "\n## Modes\n\n`h` sets a mode and `l` resets it (`CSI ? n h` for a DEC mode, `CSI n h` for an"
               " ANSI one); `CSI ? n s` and `CSI ? n r` save and restore a DEC mode. The request `$ p` is"
               " answered with the state (1 set, 2 reset, 0 unknown). The replies are a new terminal's.\n\n"
               "| mode | name | default | `h` action | `$ p` reply |\n| --- | --- | --- | --- | --- |\n";
  for (const tm::Entry& e : tm::kTable) {
    const bool ansi = e.mode.is_ansi();
    const std::string number = std::string(ansi ? "" : "?") + std::to_string(e.mode.number());
    std::cout << "| " << number << " | " << names.at({ansi, e.mode.number()}) << " | "
              << (e.default_value ? "set" : "reset") << " | " << actions_of("\x1b[" + number + "h") << " | "
              << or_none(answer.reply("\x1b[" + number + "$p")) << " |\n";
  }
  std::cout << "| ?9999 | (unknown) | | " << actions_of("\x1b[?9999h") << " | " << or_none(answer.reply("\x1b[?9999$p"))
            << " |\n";
}

void capabilities(Answerer& answer) {
  std::cout << "\n## XTGETTCAP\n\n`DCS + q` with capability names in hex, `;`-separated, asks for the terminfo"
               " capabilities in the table below; the answer carries names and values in hex. For example"
               " `DCS + q 636F6C6F7273 ST` (colors) gets "
            << or_none(answer.reply("\x1bP+q636F6C6F7273\x1b\\")) << ", and `DCS + q 78797A ST` (xyz, unknown) gets "
            << or_none(answer.reply("\x1bP+q78797A\x1b\\"))
            << ". The capabilities:\n\n| name | kind | value |\n| --- | --- | --- |\n";
  using Kind = termio::xtgettcap::Capability::Kind;
  for (const auto& c : termio::xtgettcap::capabilities()) {
    const char* kind = c.kind == Kind::boolean ? "boolean" : c.kind == Kind::number ? "number" : "string";
    std::cout << "| " << c.name << " | " << kind << " | " << (c.value.empty() ? "" : code(c.value)) << " |\n";
  }
}

std::vector<std::string> settings_requests() {
  std::vector<std::string> out;
  for (const char* intermediate : {"", " ", "\"", "$", "*", "'"}) {
    for (int f = 0x40; f < 0x7f; ++f)
      out.push_back(std::string("\x1bP$q") + intermediate + static_cast<char>(f) + "\x1b\\");
  }
  return out;
}

// Settings requests the terminal knows, leaving out the refusals.
std::vector<Row> settings(Answerer& answer) {
  const std::string refusal = answer.reply("\x1bP$q\x1b\\");
  std::vector<Row> rows;
  for (Row& r : probe(answer, settings_requests())) {
    if (r.reply != refusal) rows.push_back(std::move(r));
  }
  rows.push_back({"\x1bP$q\x1b\\", actions_of("\x1bP$q\x1b\\"), refusal});
  return rows;
}

std::vector<std::string> osc_requests() {
  std::vector<std::string> out;
  for (int n = 0; n <= 200; ++n) out.push_back("\x1b]" + std::to_string(n) + ";x\x1b\\");
  for (const char* n : {"777", "1337", "3008", "5522"}) out.push_back(std::string("\x1b]") + n + ";x\x1b\\");
  // Numbers whose payload has a form of its own.
  for (const char* p : {"8;;http://example.com/", "66;s=2;x", "133;A", "777;notify;title;body",
                        "1337;SetUserVar=name=dmFsdWU=", "1337;CurrentDir=/tmp", "3008;start=id;type=shell"})
    out.push_back(std::string("\x1b]") + p + "\x1b\\");
  for (const char* q : {"4;1;?", "10;?", "11;?", "12;?", "52;c;?", "104;1", "110", "111", "112"})
    out.push_back(std::string("\x1b]") + q + "\x1b\\");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: halvane-control-sequences <engine/terminal/modes.h> [output file]\n";
    return 2;
  }
  // Into the file whole, or not at all: written beside it, then renamed.
  std::ostringstream page;
  std::streambuf* terminal_out = argc == 3 ? std::cout.rdbuf(page.rdbuf()) : nullptr;
  Answerer answer;
  std::cout << "# Control sequences\n\n"
               "What the terminal does with each control sequence it acts on, and what it answers.\n"
               "Written by `halvane-control-sequences` (`docs/tools/`) from the engine itself: each sequence\n"
               "below went through the parser and dispatch (the action column, as `halvane-replay` and the VT\n"
               "cases name actions) and through a new 80x24 terminal's I/O handler with the default\n"
               "configuration (the reply). Do not edit it by hand: `ninja -C build/test control-sequences-doc`\n"
               "writes it again, and the test `control_sequences_doc` fails while it differs from the code.\n\n"
               "`CSI` is `ESC [`, `OSC` is `ESC ]`, `DCS` is `ESC P`, `APC` is `ESC _`, `ST` is `ESC \\`; C1 bytes "
               "(0x80-0x9F)\n"
               "act as ESC and the byte less 0x40. A sequence not listed is logged and ignored.\n";
  table("C0 controls", "Bytes below 0x20 outside a sequence.", probe(answer, controls()));
  table("ESC sequences", "", probe(answer, escapes()));
  table("CSI sequences",
        "Each form with no parameters, or with the first of `1` and `1;1` that the dispatch takes; parameters"
        " default as in the action column.",
        csi_forms(answer));
  table("SGR", "`CSI n m` for each single parameter the dispatch knows, then forms with colours and underline styles.",
        known(probe(answer, [] {
          auto v = numbered("\x1b[", 0, 109, "m");
          for (const char* p : {"38;5;1", "38;2;1;2;3", "38:2::1:2:3", "48;5;1", "48;2;1;2;3", "58;5;1", "58:2::1:2:3",
                                "4:0", "4:1", "4:2", "4:3", "4:4", "4:5"})
            v.push_back(std::string("\x1b[") + p + "m");
          return v;
        }())));
  table("Device status reports", "", probe(answer, [] {
          auto v = numbered("\x1b[", 0, 20, "n");
          const auto q = numbered("\x1b[?", 0, 20, "n");
          v.insert(v.end(), q.begin(), q.end());
          v.push_back("\x1b[?996n");
          return v;
        }()));
  table("Window operations", "`CSI n t`; the sizes are those of an 80x24 terminal of 10x20 pixel cells.",
        probe(answer, numbered("\x1b[", 0, 30, "t")));
  modes(answer, argv[1]);
  table("Settings requests (DECRQSS)", "`DCS $ q setting ST`; anything else gets the last row's answer.",
        settings(answer));
  capabilities(answer);
  table("APC and DCS strings",
        "Kitty graphics commands (`APC G keys ; payload ST`), and the DCS string that starts tmux control mode.",
        probe(answer, {"\x1b_Gi=31,a=q,s=1,v=1,f=24;AAAA\x1b\\", "\x1b_Gi=31,a=q,s=1,v=1,f=24,q=2;AAAA\x1b\\",
                       "\x1b_Gi=31,a=q;\x1b\\", "\x1bP1000p"}));
  table("OSC", "`OSC n ; payload ST` (or BEL) for each number the terminal knows, then the queries it answers.",
        probe(answer, osc_requests()));
  if (!terminal_out) return 0;
  std::cout.rdbuf(terminal_out);
  const std::string partial = std::string(argv[2]) + ".partial";
  std::ofstream file(partial, std::ios::binary | std::ios::trunc);
  file << page.str();
  file.close();
  if (!file || std::rename(partial.c_str(), argv[2]) != 0) {
    std::cerr << "halvane-control-sequences: cannot write " << argv[2] << "\n";
    std::remove(partial.c_str());
    return 1;
  }
  return 0;
}
