// libonig exports POSIX regcomp/regexec/regfree of its own. Under the
// sanitizers their interceptors hand Mesa's driconf onig's regcomp but
// glibc's regexec, which hangs on the foreign structure. Programs that load
// Mesa with the sanitizers define the three here, so that every caller gets
// glibc's.
#include <dlfcn.h>
#include <regex.h>

namespace {

template <typename F>
F glibc(const char* name, const char* version) {
  static void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  return reinterpret_cast<F>(dlvsym(libc, name, version));
}

}  // namespace

extern "C" {

int regcomp(regex_t* preg, const char* pattern, int flags) {
  static auto real = glibc<int (*)(regex_t*, const char*, int)>("regcomp", "GLIBC_2.2.5");
  return real(preg, pattern, flags);
}

int regexec(const regex_t* preg, const char* string, size_t nmatch, regmatch_t pmatch[], int flags) {
  static auto real = glibc<int (*)(const regex_t*, const char*, size_t, regmatch_t*, int)>("regexec", "GLIBC_2.3.4");
  return real(preg, string, nmatch, pmatch, flags);
}

void regfree(regex_t* preg) {
  static auto real = glibc<void (*)(regex_t*)>("regfree", "GLIBC_2.2.5");
  real(preg);
}

}
