// Tests only. Oniguruma exports POSIX regcomp and regexec of its own. Under
// AddressSanitizer, Mesa's configuration parser then compiles with
// Oniguruma's regcomp and matches with glibc's regexec, which waits forever
// on a lock that was never set up. The test binary pins all four calls to
// glibc's so the pair always matches.

#include <dlfcn.h>
#include <regex.h>

namespace {

template <class Fn>
Fn glibc(const char* name, const char* version) {
  static void* const libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  return reinterpret_cast<Fn>(dlvsym(libc, name, version));
}

}  // namespace

extern "C" {

int regcomp(regex_t* preg, const char* pattern, int cflags) {
  static const auto fn = glibc<int (*)(regex_t*, const char*, int)>("regcomp", "GLIBC_2.2.5");
  return fn(preg, pattern, cflags);
}

int regexec(const regex_t* preg, const char* string, size_t nmatch, regmatch_t pmatch[], int eflags) {
  static const auto fn =
      glibc<int (*)(const regex_t*, const char*, size_t, regmatch_t*, int)>("regexec", "GLIBC_2.3.4");
  return fn(preg, string, nmatch, pmatch, eflags);
}

size_t regerror(int errcode, const regex_t* preg, char* errbuf, size_t errbuf_size) {
  static const auto fn = glibc<size_t (*)(int, const regex_t*, char*, size_t)>("regerror", "GLIBC_2.2.5");
  return fn(errcode, preg, errbuf, errbuf_size);
}

void regfree(regex_t* preg) {
  static const auto fn = glibc<void (*)(regex_t*)>("regfree", "GLIBC_2.2.5");
  fn(preg);
}

}  // extern "C"
