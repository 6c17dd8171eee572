// Oniguruma exports the POSIX regcomp/regexec names too. Mesa's driver
// configuration calls them, and under the address sanitizer regexec is
// intercepted into the C library while regcomp lands in Oniguruma, which
// deadlocks. The test binary routes all of them to the C library.
#include <dlfcn.h>
#include <regex.h>

namespace {

void* libc_symbol(const char* name) {
  static void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  return libc ? dlvsym(libc, name, "GLIBC_2.3.4") : nullptr;
}

}  // namespace

extern "C" {

int regcomp(regex_t* preg, const char* pattern, int cflags) {
  using Fn = int (*)(regex_t*, const char*, int);
  static Fn fn = reinterpret_cast<Fn>(libc_symbol("regcomp"));
  return fn ? fn(preg, pattern, cflags) : REG_ESPACE;
}

int regexec(const regex_t* preg, const char* string, size_t nmatch, regmatch_t pmatch[], int eflags) {
  using Fn = int (*)(const regex_t*, const char*, size_t, regmatch_t*, int);
  static Fn fn = reinterpret_cast<Fn>(libc_symbol("regexec"));
  return fn ? fn(preg, string, nmatch, pmatch, eflags) : REG_NOMATCH;
}

void regfree(regex_t* preg) {
  using Fn = void (*)(regex_t*);
  static Fn fn = reinterpret_cast<Fn>(libc_symbol("regfree"));
  if (fn) fn(preg);
}

}  // extern "C"
