/*
 * Answers page requests from assets held in memory as brotli streams. serve_asset looks up the
 * path, sets the security and caching headers, then sends the stored stream as it is if the client
 * accepts brotli, or unpacks it for this one response.
 */
#include "framework/asset_response.h"

#include <brotli/decode.h>

#include <cstdlib>

#include "assets/assets.h"
#include "common/text.h"

namespace kavel::framework {

// The first "br" item decides. In "gzip, br;q=0.5" the gzip item is skipped, then 0.5 > 0 gives
// true; "br;q=0" gives false, as does a q that is not a number, since strtod returns 0 for it.
bool accepts_brotli(std::string_view header) {
  while (!header.empty()) {
    size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    size_t semi = item.find(';');
    if (trim_ascii_space(item.substr(0, semi)) != "br") continue;
    if (semi == std::string_view::npos) return true;
    std::string_view param = trim_ascii_space(item.substr(semi + 1));
    if (!param.starts_with("q=")) return true;
    return std::strtod(std::string(param.substr(2)).c_str(), nullptr) > 0;
  }
  return false;
}

std::optional<std::string> brotli_decompress(std::string_view compressed, size_t size) {
  std::string out(size, '\0');
  // Goes in as the room available and comes out as the bytes written. A longer stream fails for
  // lack of room; a shorter one succeeds and is caught by comparing the sizes.
  size_t decoded = size;
  auto result = BrotliDecoderDecompress(compressed.size(),
                                        reinterpret_cast<const uint8_t*>(compressed.data()),
                                        &decoded, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != size) return std::nullopt;
  return out;
}

std::string content_security_policy(uint16_t port) {
  std::string self_ws = "ws://127.0.0.1:" + std::to_string(port) + " ws://localhost:" + std::to_string(port);
  // Image previews show a file's bytes through a blob: URL; nothing else may load one.
  return "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
         "font-src 'self'; connect-src 'self' " +
         self_ws +
         "; worker-src 'self'; object-src 'none'; base-uri 'self'; form-action 'none'; "
         "frame-ancestors 'none'";
}

bool serve_asset(SoupServerMessage* msg, std::string_view path, uint16_t port) {
  const assets::Asset* asset = assets::find(path == "/" ? "/index.html" : path);
  if (asset == nullptr) return false;
  SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
  SoupMessageHeaders* response = soup_server_message_get_response_headers(msg);
  // Repeated headers are joined with commas; null means the header is absent, and the asset is
  // then sent unpacked.
  const char* accept = soup_message_headers_get_list(request, "Accept-Encoding");
  std::string type(asset->content_type);
  soup_message_headers_replace(response, "Content-Security-Policy", content_security_policy(port).c_str());
  soup_message_headers_replace(response, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(response, "Cache-Control", "no-cache");
  // The body depends on Accept-Encoding, so a cache must keep the two forms apart.
  soup_message_headers_replace(response, "Vary", "Accept-Encoding");
  if (accept != nullptr && accepts_brotli(accept)) {
    soup_message_headers_replace(response, "Content-Encoding", "br");
    // The stored stream is not copied, so it must outlive the response. The unpacked bytes below
    // die on return and are therefore copied.
    soup_server_message_set_response(msg, type.c_str(), SOUP_MEMORY_STATIC, asset->brotli.data(),
                                     asset->brotli.size());
  } else {
    auto bytes = brotli_decompress(asset->brotli, asset->size);
    if (!bytes) {
      soup_server_message_set_status(msg, SOUP_STATUS_INTERNAL_SERVER_ERROR, nullptr);
      // True because the asset exists and the request has its answer; false would make the caller
      // replace the 500 with a 404.
      return true;
    }
    soup_server_message_set_response(msg, type.c_str(), SOUP_MEMORY_COPY, bytes->data(), bytes->size());
  }
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  return true;
}

}  // namespace kavel::framework
