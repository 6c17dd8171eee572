/*
 * Answers a file dialog request without showing one: with the paths the test seam supplies, or
 * else with an error, calling done before show returns.
 */
#include "framework/hosts.h"
#include "framework/test_seam.h"

namespace kavel::framework {

void HeadlessDialogHost::show(const std::string&, const DialogOptions& options,
                              std::function<void(DialogResult)> done) {
  DialogResult result;
  if (auto picked = test_seam::dialog_pick()) {
    result.paths = std::move(*picked);
    // Three picked paths become the first alone.
    if (!options.multiple && result.paths.size() > 1) result.paths.resize(1);
  } else {
    result.error = std::string(kHeadlessMessage) + ", so no file dialog can be shown";
  }
  done(std::move(result));
}

}  // namespace kavel::framework
