/*
 * Writes a shell script that tells its pid, waits on a FIFO and then leaves a done file, so that a
 * test steers it through files beside it.
 */
#include "held_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "test_support.h"
#include "test_wait.h"

namespace dovrin_test {

HeldProgram::HeldProgram(const std::filesystem::path& bin, const std::string& name, const std::string& then)
    : log_(bin / name) {
  const std::string log = log_.string();
  std::filesystem::create_directories(bin);
  if (::mkfifo((log + ".go").c_str(), 0600) == 0) fifo_ = ::open((log + ".go").c_str(), O_RDWR | O_CLOEXEC);
  if (fifo_ < 0) throw std::runtime_error("no FIFO for " + log);
  // `then` runs straight into the `: >` after it, so a non-empty one has to end in `;` or a
  // newline.
  write_file(log_, "#!/bin/sh\necho $$ > '" + log + ".pid'\nread go < '" + log + ".go'\n" + then + ": > '" + log +
                       ".done'\n");
  std::filesystem::permissions(log_, std::filesystem::perms::owner_all);
}

HeldProgram::~HeldProgram() {
  release();
  if (fifo_ >= 0) ::close(fifo_);
}

void HeldProgram::release() const {
  if (fifo_ >= 0) (void)!::write(fifo_, "go\n", 3);
}

pid_t HeldProgram::pid() const {
  const std::filesystem::path file = log_.string() + ".pid";
  // The shell creates the pid file before echo fills it; the closing newline shows that the number
  // is whole.
  if (!test_wait::until([&] { return started() && read_file(file).ends_with('\n'); })) return -1;
  return std::stoi(read_file(file));
}

bool HeldProgram::started() const { return std::filesystem::exists(log_.string() + ".pid"); }

bool HeldProgram::done() const { return std::filesystem::exists(log_.string() + ".done"); }

}  // namespace dovrin_test
