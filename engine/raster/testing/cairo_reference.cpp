/*
 * Runs a Python script in a child process to draw a scene, reads the pixels back through a
 * temporary file, and measures how far another image differs from them. Callers first ask whether
 * cairo is available, then render, then compare. A failed render returns an empty vector and a
 * message.
 */
#include "raster/testing/cairo_reference.h"
#include "test_paths.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace halvane::raster::testing {

bool cairo_available(std::string* why) {
  if (*HALVANE_CAIRO_PYTHON) return true;
  *why = *HALVANE_PYTHON_SEEN ? std::string("the build's ") + HALVANE_PYTHON_SEEN +
                                    " cannot import cairo (install python3-cairo and configure again)"
                              : std::string("the build found no python3 (install python3 and python3-cairo)");
  return false;
}

std::vector<uint32_t> cairo_render(const std::string& scene_json, int width, int height, std::string* error) {
  char path[] = "/tmp/raster-cairo-XXXXXX";
  // mkstemp creates the file under a unique name. Only the name is needed, since the child writes
  // by path, so the descriptor is closed at once.
  const int fd = mkstemp(path);
  if (fd < 0) {
    *error = "mkstemp failed";
    return {};
  }
  close(fd);
  const std::string script = std::string(HALVANE_SOURCE_DIR) + "/engine/raster/testdata/cairo_render.py";
  const pid_t pid = fork();
  if (pid == 0) {
    execl(HALVANE_CAIRO_PYTHON, "python3", script.c_str(), scene_json.c_str(), path, static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips the exit handlers and stdio buffers copied from the
    // parent, and the nonzero status is reported as a failed render.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::vector<uint32_t> words;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "cairo_render.py failed (is python3-cairo installed?)";
  } else {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The script must write exactly four bytes per pixel with no header. The bytes are copied as
    // they are, so the words follow the machine's byte order.
    if (bytes.size() != static_cast<size_t>(width) * height * 4) {
      *error = "reference image has the wrong size";
    } else {
      words.resize(bytes.size() / 4);
      std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(words.data()));
    }
  }
  unlink(path);
  return words;
}

// `ours` must hold at least as many words as the reference. An empty reference gives a zero
// difference, so a failed render has to be caught before this call.
ImageDiff compare_argb(const uint32_t* ours, const std::vector<uint32_t>& reference, int tolerance) {
  ImageDiff diff;
  for (size_t i = 0; i < reference.size(); ++i) {
    int worst_here = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const int a = (ours[i] >> shift) & 0xFF, b = (reference[i] >> shift) & 0xFF;
      worst_here = std::max(worst_here, std::abs(a - b));
    }
    diff.worst = std::max(diff.worst, worst_here);
    // A pixel counts once, by its worst channel, however many of its channels exceed the
    // tolerance.
    if (worst_here > tolerance) ++diff.over;
  }
  return diff;
}

}  // namespace halvane::raster::testing
