/*
 * Builds terminal graphics commands as escape sequences and writes them to a stream, with the
 * Base64 and zlib steps they need. write_kitty_image compresses generated pixels, encodes them and
 * sends them as one command, while write_kitty_refused repeats a fixed payload and needs neither
 * step. zlib_zeros makes a highly compressible stream without holding its full input in memory.
 */
#include "bench/support/kitty_payloads.h"

#include <zlib.h>

namespace bench {

std::string base64(const std::vector<uint8_t>& in) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Comparing i + 2 with the size, not i with size - 2, keeps an empty input from wrapping around.
  for (; i + 2 < in.size(); i += 3) {
    const uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], a[v & 63]};
  }
  if (i + 1 == in.size()) {
    const uint32_t v = in[i] << 16;
    // One byte left over: "M" (77) gives indexes 19 and 16, so "TQ==".
    out += {a[v >> 18], a[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    const uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
    out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], '='};
  }
  return out;
}

std::vector<uint8_t> zlib_zeros(size_t mib) {
  z_stream zs{};
  deflateInit(&zs, 1);
  std::vector<uint8_t> in(1 << 20, 0), out, chunk(1 << 20);
  // One pass more than mib: the last has no input and finishes the stream. The inner loop repeats
  // while deflate fills the whole chunk, as more output may be waiting.
  for (size_t i = 0; i <= mib; ++i) {
    zs.next_in = in.data();
    zs.avail_in = i < mib ? static_cast<uInt>(in.size()) : 0;
    do {
      zs.next_out = chunk.data();
      zs.avail_out = static_cast<uInt>(chunk.size());
      deflate(&zs, i < mib ? Z_NO_FLUSH : Z_FINISH);
      out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - zs.avail_out));
    } while (zs.avail_out == 0);
  }
  deflateEnd(&zs);
  return out;
}

void write_kitty_image(std::ostream& out, const std::string& keys) {
  std::vector<uint8_t> pixels(size_t{4096} * 4096 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7) ^ (i >> 12));
  uLongf size = compressBound(pixels.size());
  std::vector<uint8_t> packed(size);
  compress2(packed.data(), &size, pixels.data(), pixels.size(), 1);
  // compress2 has replaced the worst-case bound in size with the bytes really written.
  packed.resize(size);
  out << "\x1b_Ga=T,f=32,s=4096,v=4096,o=z,i=4," << keys << ";" << base64(packed) << "\x1b\\";
}

void write_kitty_refused(std::ostream& out, uint64_t total) {
  const std::string payload(4096, 'A');
  out << "\x1b_Ga=t,f=32,s=10000,v=10000,i=5,m=1;" << payload << "\x1b\\";
  const std::string chunk = "\x1b_Gm=1;" + payload + "\x1b\\";
  // The total is rounded up to whole chunks: 10000 gives three, 12288 bytes of payload. Each
  // carries m=1, so the transmission stays open.
  for (uint64_t written = payload.size(); written < total; written += payload.size()) out << chunk;
}

}  // namespace bench
