#pragma once
// Serves the page's embedded files.

#include <libsoup/soup.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavel::framework {

// Whether an Accept-Encoding header value accepts brotli ("br", q not 0).
bool accepts_brotli(std::string_view accept_encoding);

// The brotli stream decompressed to exactly `size` bytes, or nothing when
// it is corrupt or of another size.
std::optional<std::string> brotli_decompress(std::string_view compressed, size_t size);

// The policy sent with every page file: only the bridge's own origin
// (and data: images).
std::string content_security_policy(uint16_t port);

// Answers a GET or HEAD of `path` from the asset table ("/" is "/index.html");
// false when there is no such asset.
bool serve_asset(SoupServerMessage* msg, std::string_view path, uint16_t port);

}  // namespace kavel::framework
