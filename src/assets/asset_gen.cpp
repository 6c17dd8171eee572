// Build-time generator: compresses every file of the built page with brotli
// and writes the C++ table that the dovrin binary serves them from, together
// with the default window icon decoded from its PNG.
//
//   asset_gen OUT.cpp DIST_DIR ICON.png

#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

std::string brotli(const std::string& bytes) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

std::string content_type(const fs::path& path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},       {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},  {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},                   {".png", "image/png"},
      {".ico", "image/x-icon"},                    {".json", "application/json"},
      {".woff2", "font/woff2"},                    {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  };
  std::string ext = path.extension().string();
  for (auto [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

// Bytes as a string literal; octal escapes never run into the next character.
void write_literal(std::ostream& out, const std::string& bytes) {
  out << "std::string_view(\n    \"";
  size_t column = 0;
  for (unsigned char c : bytes) {
    if (column >= 100) {
      out << "\"\n    \"";
      column = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << c;
      column += 1;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out << buf;
      column += 4;
    }
  }
  out << "\", " << bytes.size() << ")";
}

uint32_t be32(const std::string& s, size_t at) {
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Decodes an 8-bit RGBA, non-interlaced PNG (the form the icon is kept in).
std::string decode_png_rgba(const std::string& png, uint32_t& width, uint32_t& height) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  if (png.size() < 8 || png.compare(0, 8, kSignature, 8) != 0) throw std::runtime_error("icon is not a PNG");
  std::string idat;
  size_t at = 8;
  bool header = false;
  while (at + 8 <= png.size()) {
    uint32_t length = be32(png, at);
    std::string type = png.substr(at + 4, 4);
    if (at + 12 + length > png.size()) throw std::runtime_error("icon PNG is truncated");
    if (type == "IHDR") {
      width = be32(png, at + 8);
      height = be32(png, at + 12);
      if (png[at + 16] != 8 || png[at + 17] != 6 || png[at + 20] != 0)
        throw std::runtime_error("icon PNG must be 8-bit RGBA without interlacing");
      header = true;
    } else if (type == "IDAT") {
      idat += png.substr(at + 8, length);
    } else if (type == "IEND") {
      break;
    }
    at += 12 + length;
  }
  if (!header || width == 0 || height == 0 || width > 1024 || height > 1024)
    throw std::runtime_error("icon PNG has no usable header");
  const size_t stride = size_t(width) * 4;
  std::string filtered((stride + 1) * height, '\0');
  uLongf filtered_size = filtered.size();
  if (uncompress(reinterpret_cast<Bytef*>(filtered.data()), &filtered_size,
                 reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
      filtered_size != filtered.size())
    throw std::runtime_error("icon PNG data does not inflate to its size");
  std::vector<uint8_t> out(stride * height);
  for (size_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint8_t*>(filtered.data()) + y * (stride + 1);
    uint8_t filter = row[0];
    ++row;
    uint8_t* cur = out.data() + y * stride;
    const uint8_t* prev = y > 0 ? cur - stride : nullptr;
    for (size_t x = 0; x < stride; ++x) {
      int a = x >= 4 ? cur[x - 4] : 0;
      int b = prev ? prev[x] : 0;
      int c = prev && x >= 4 ? prev[x - 4] : 0;
      int predictor = 0;
      switch (filter) {
        case 0: predictor = 0; break;
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) / 2; break;
        case 4: {
          int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predictor = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
          break;
        }
        default: throw std::runtime_error("icon PNG uses an unknown filter");
      }
      cur[x] = static_cast<uint8_t>(row[x] + predictor);
    }
  }
  return std::string(out.begin(), out.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: asset_gen OUT.cpp DIST_DIR ICON.png\n";
    return 2;
  }
  try {
    const fs::path out_path = argv[1], dist = argv[2], icon = argv[3];
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dist))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::vector<std::pair<std::string, fs::path>> keyed;
    for (const auto& f : files) keyed.emplace_back("/" + fs::relative(f, dist).generic_string(), f);
    // Sorted by key, so that find() can search by halves.
    std::sort(keyed.begin(), keyed.end());
    if (std::none_of(keyed.begin(), keyed.end(), [](auto& k) { return k.first == "/index.html"; }))
      throw std::runtime_error(dist.string() + " has no index.html");

    std::ostringstream out;
    out << "// Generated by asset_gen from the built page. Do not edit.\n"
           "#include \"assets/assets.h\"\n\n#include <algorithm>\n\nnamespace kavel::assets {\n\n"
           "namespace {\n\nconst Asset kAssets[] = {\n";
    for (const auto& [key, path] : keyed) {
      std::string bytes = read_all(path);
      out << "  {\"" << key << "\", \"" << content_type(path) << "\",\n   ";
      write_literal(out, brotli(bytes));
      out << ",\n   " << bytes.size() << "},\n";
    }
    uint32_t width = 0, height = 0;
    std::string rgba = decode_png_rgba(read_all(icon), width, height);
    out << "};\n\nconst WindowIcon kIcon = {" << width << ", " << height << ", ";
    write_literal(out, rgba);
    out << "};\n\n}  // namespace\n\n"
           "const Asset* find(std::string_view path) {\n"
           "  auto it = std::lower_bound(std::begin(kAssets), std::end(kAssets), path,\n"
           "                             [](const Asset& a, std::string_view p) { return a.path < p; });\n"
           "  return it != std::end(kAssets) && it->path == path ? &*it : nullptr;\n"
           "}\n\n"
           "std::span<const Asset> all() { return kAssets; }\n\n"
           "const WindowIcon& window_icon() { return kIcon; }\n\n"
           "}  // namespace kavel::assets\n";

    // Whole or nothing: a half-written table must never be compiled.
    fs::path temp = out_path;
    temp += ".tmp";
    {
      std::ofstream file(temp, std::ios::binary | std::ios::trunc);
      file << out.str();
      if (!file.flush()) throw std::runtime_error("cannot write " + temp.string());
    }
    fs::rename(temp, out_path);
  } catch (const std::exception& e) {
    std::cerr << "asset_gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
