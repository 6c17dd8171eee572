#include <cstdlib>
#include <sstream>

#include "framework/hosts.h"

namespace kavel::framework {

void HeadlessDialogHost::show(const std::string&, const DialogOptions& options,
                              std::function<void(DialogResult)> done) {
  DialogResult result;
  const char* pick = std::getenv("DOVRIN_TEST_DIALOG_PICK");
  if (pick == nullptr) {
    result.error = std::string(kHeadlessMessage) + ", so no file dialog can be shown";
  } else {
    std::istringstream lines(pick);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) result.paths.push_back(line);
    if (!options.multiple && result.paths.size() > 1) result.paths.resize(1);
  }
  done(std::move(result));
}

}  // namespace kavel::framework
