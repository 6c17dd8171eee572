/*
 * Builds the byte strings and files that tests feed to the graphics code: PNG files, a bare PNG
 * header, zlib streams, base64 text and APC sequences. The functions share no state, and callers
 * chain them, for example passing base64 output to apc as its payload.
 */
#include "kitty/testing/encoders.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "kitty/png.h"

namespace halvane::kitty::testing {
namespace {
// Appends v with its highest byte first, the order PNG uses for lengths, sizes and checksums.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
}  // namespace

std::string write_png(const std::string& path, uint32_t width, uint32_t height, int channels,
                      const std::vector<uint8_t>& pixels) {
  const std::vector<uint8_t> png = png::encode(width, height, channels, pixels);
  if (png.empty()) return "cannot encode a " + std::to_string(width) + "x" + std::to_string(height) + " PNG";
  const std::string temporary = path + ".part";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  bool ok = f != nullptr && std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // fclose stands first so that the file is closed even after a short write; its own result counts
  // because buffered bytes may fail only at this flush.
  if (f != nullptr) ok = std::fclose(f) == 0 && ok;
  // The temporary file lies beside the target, so the rename stays within one directory and
  // readers of path never see a half-written PNG.
  if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    std::remove(temporary.c_str());
    return "cannot write " + path;
  }
  return "";
}

std::vector<uint8_t> png_header_only(uint32_t width, uint32_t height) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> chunk = {'I', 'H', 'D', 'R'};
  put32(chunk, width);
  put32(chunk, height);
  // Bit depth 8, colour type 6 (RGBA), then the standard compression and filter methods and no
  // interlacing.
  chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
  // The length counts only the 13 data bytes, while the CRC below also covers the four letters of
  // the chunk type.
  put32(out, 13);
  out.insert(out.end(), chunk.begin(), chunk.end());
  put32(out, static_cast<uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
  return out;
}

std::vector<uint8_t> zlib_compress(const std::vector<uint8_t>& bytes) {
  // compressBound gives the worst-case size; compress then sets len to the bytes really written.
  uLongf len = compressBound(bytes.size());
  std::vector<uint8_t> out(len);
  compress(out.data(), &len, bytes.data(), bytes.size());
  out.resize(len);
  return out;
}

std::string base64(std::string_view in) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out += a[v >> 18];
    out += a[(v >> 12) & 63];
    out += a[(v >> 6) & 63];
    out += a[v & 63];
  }
  if (i + 1 == in.size()) {
    // One byte left gives two characters and two pads: 'x' (0x78) splits into 30 and 0, so "eA==".
    const uint32_t v = uint8_t(in[i]) << 16;
    out += a[v >> 18];
    out += a[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += a[v >> 18];
    out += a[(v >> 12) & 63];
    out += a[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string apc(std::string_view control, std::string_view payload) {
  std::string out = "\x1b_G";
  out += control;
  if (!payload.empty()) {
    out += ';';
    out += payload;
  }
  out += "\x1b\\";
  return out;
}

}  // namespace halvane::kitty::testing
