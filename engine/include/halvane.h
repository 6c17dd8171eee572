/* Halvane, the embedded terminal engine: its C interface. */
#ifndef HALVANE_H
#define HALVANE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Prepares the process for the engine; call once on the main thread before
 * anything else. argv holds argc NUL-terminated strings. Returns 0 on
 * success, 1 on failure (logged). */
int32_t halvane_init(uintptr_t argc, char** argv);

#ifdef __cplusplus
}
#endif

#endif /* HALVANE_H */
