#pragma once
// Kitty graphics output that the benchmarks replay: a large image a program
// legitimately shows, and a transmission the terminal refuses for its size.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace bench {

std::string base64(const std::vector<uint8_t>& bytes);
// A zlib stream of `mib` MiB of zeros: 1.4 MiB for 1.4 GiB.
std::vector<uint8_t> zlib_zeros(size_t mib);

// A 4096 x 4096 RGBA image (64 MiB of pixels, zlib-compressed in the
// payload) as image 4, placed at the cursor; `keys` are added to the command.
void write_kitty_image(std::ostream& out, const std::string& keys);

// `total` bytes of Base64 in 4 KiB chunks of image 5, far past the image
// budget, cut off without a last chunk, as a client stopped on the error
// would leave it.
void write_kitty_refused(std::ostream& out, uint64_t total);

}  // namespace bench
