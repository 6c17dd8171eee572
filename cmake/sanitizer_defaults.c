/* The sanitizer build's runtime defaults, linked into each of its programs.
 *
 * AddressSanitizer intercepts __tls_get_addr to learn where a dynamic TLS
 * block (a module's thread-locals, when the module was opened with dlopen:
 * Mesa's driver, LLVM) lies, so that the leak check can scan it. The size of
 * a block that is not in the static TLS it guesses from the bytes before it,
 * where glibc 2.19 to 2.24 put a header. Since 2.25 glibc allocates each
 * block with malloc: one that starts 16 bytes past a page (one 32-byte chunk
 * in 128) has the allocator's own chunk header there, read as that header,
 * and the leak check at exit then scans from the allocation's stack id as an
 * address and dies ("Tracer caught signal 11"). Without the interception the
 * blocks are still scanned: the leak check counts what the dynamic linker
 * allocated as reachable and follows the pointers in it. */
const char* __asan_default_options(void) __attribute__((visibility("default")));
const char* __asan_default_options(void) { return "intercept_tls_get_addr=0"; }
