/* A host written in C: starts the engine, builds its configuration and the
 * application with recording callbacks, runs a command in a surface drawn by
 * the headless OpenGL back end, reads its screen, resizes it and frees
 * everything. Any leak or sanitizer report fails the run. */
#define _XOPEN_SOURCE 700

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "halvane.h"

static int remove_entry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
  (void)st;
  (void)flag;
  (void)ftw;
  return remove(path);
}

static int failures = 0;
static int checks = 0;

#define CHECK(cond)                                              \
  do {                                                           \
    checks++;                                                    \
    if (!(cond)) {                                               \
      failures++;                                                \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
    }                                                            \
  } while (0)

struct host {
  int wakeups;
  int actions;
  uint32_t last_kind;
};

static struct host recorded;

struct view_state {
  int frames;
  uint32_t width, height;
  uint8_t* picture; /* lent to the renderer for the rows of each frame */
  size_t picture_size;
  bool lent;
  int lent_frames, misplaced_frames;
};

static uint8_t* on_lend(void* userdata, uint32_t width, uint32_t height, uint32_t top, uint32_t rows,
                        uintptr_t* stride) {
  struct view_state* view = userdata;
  (void)top;
  (void)rows;
  const size_t size = (size_t)width * 4 * height;
  if (size != view->picture_size) {
    free(view->picture);
    view->picture = malloc(size);
    view->picture_size = view->picture ? size : 0;
  }
  if (!view->picture) return NULL;
  view->lent = true;
  *stride = (uintptr_t)width * 4;
  return view->picture;
}

static void on_frame(void* userdata, const halvane_frame* frame) {
  struct view_state* view = userdata;
  view->width = frame->width;
  view->height = frame->height;
  if (view->lent) {
    const bool in_picture = frame->pixels == view->picture + (size_t)frame->top * frame->width * 4 &&
                            frame->stride == (intptr_t)frame->width * 4;
    view->lent = false;
    if (in_picture) {
      view->lent_frames++;
    } else {
      view->misplaced_frames++;
    }
  }
  view->frames++;
}

static double now_seconds(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static void pause_briefly(void) {
  struct timespec ts = {0, 5 * 1000 * 1000};
  nanosleep(&ts, NULL);
}

/* Whether the surface's screen shows `needle` within a generous deadline;
 * ticks the application and the surface's frame clock meanwhile. */
static bool wait_for_text(halvane_app_t app, halvane_surface_t surface, const char* needle) {
  char text[8192];
  const double deadline = now_seconds() + 60;
  while (now_seconds() < deadline) {
    halvane_app_tick(app);
    halvane_surface_display_tick(surface);
    halvane_surface_screen_text(surface, text, sizeof text);
    if (strstr(text, needle)) return true;
    pause_briefly();
  }
  fprintf(stderr, "screen without \"%s\":\n%s\n", needle, text);
  return false;
}

static bool wait_for_frame(halvane_surface_t surface, volatile struct view_state* view, uint32_t width) {
  const double deadline = now_seconds() + 60;
  while (now_seconds() < deadline) {
    halvane_surface_display_tick(surface);
    if (view->frames > 0 && view->width == width) return true;
    pause_briefly();
  }
  return false;
}

static void on_wakeup(void* userdata) { ((struct host*)userdata)->wakeups++; }

static bool on_action(halvane_app_t app, halvane_target target, halvane_action action) {
  (void)app;
  (void)target;
  recorded.actions++;
  recorded.last_kind = action.kind;
  return false;
}

static bool on_read_clipboard(void* surface, halvane_clipboard_e clipboard, void* request) {
  (void)surface;
  (void)clipboard;
  (void)request;
  return false;
}

static void on_close_surface(void* surface, bool confirm) {
  (void)surface;
  (void)confirm;
}

int main(void) {
  /* A home of its own, so that the first start writes its template there. */
  char home[] = "/tmp/halvane-c-host-XXXXXX";
  if (!mkdtemp(home)) return 2;
  char config_home[256], data_home[256];
  snprintf(config_home, sizeof config_home, "%s/config", home);
  snprintf(data_home, sizeof data_home, "%s/data", home);
  setenv("HOME", home, 1);
  setenv("XDG_CONFIG_HOME", config_home, 1);
  setenv("XDG_DATA_HOME", data_home, 1);
  setenv("HALVANE_LOG", "stderr", 1);

  /* The record's layout is part of the interface. */
  CHECK(sizeof(halvane_host_callbacks) == 72);
  CHECK(sizeof(halvane_action) == 32);
  CHECK(sizeof(halvane_target) == 16);

  char* argv[] = {"c-host", NULL};
  CHECK(halvane_init(1, argv) == 0);
  /* Harmless a second time. */
  CHECK(halvane_init(1, argv) == 0);

  halvane_config_t config = halvane_config_new();
  CHECK(config != NULL);
  halvane_config_load_default_files(config);
  halvane_config_finalize(config);

  halvane_host_callbacks callbacks;
  memset(&callbacks, 0, sizeof callbacks);
  callbacks.userdata = &recorded;
  callbacks.has_selection_clipboard = false;
  callbacks.wakeup = on_wakeup;
  callbacks.action = on_action;
  callbacks.read_clipboard = on_read_clipboard;
  callbacks.close_surface = on_close_surface;

  halvane_app_t app = halvane_app_new(&callbacks, config);
  CHECK(app != NULL);
  /* The application keeps its own copy of both. */
  memset(&callbacks, 0, sizeof callbacks);
  halvane_config_free(config);

  halvane_app_set_focus(app, true);
  halvane_app_tick(app);
  halvane_app_set_focus(app, false);
  halvane_app_tick(app);
  CHECK(recorded.actions == 0);
  CHECK(recorded.wakeups == 0);
  CHECK(sizeof(halvane_surface_options) == 96);
  CHECK(sizeof(halvane_key_event) == 40);
  CHECK(sizeof(halvane_env_var) == 16);

  /* Bad input is refused, not a crash. */
  CHECK(halvane_app_new(NULL, NULL) == NULL);

  /* A surface of the desktop platform, drawn off screen. */
  static struct view_state view_state;
  halvane_gtk_view view = {&view_state, on_frame, on_lend};
  halvane_surface_options options = halvane_surface_config_new();
  CHECK(options.scale_factor == 1.0);
  CHECK(options.display_dpi == 0.0); /* unknown: 96 */
  CHECK(halvane_surface_new(app, &options) == NULL); /* no platform, no view */
  options.platform = HALVANE_PLATFORM_GTK;
  options.view = &view;
  options.command = "printf 'hello\\n'";
  halvane_surface_t surface = halvane_surface_new(app, &options);
  CHECK(surface != NULL);
  if (surface) {
    CHECK(wait_for_text(app, surface, "hello"));
    CHECK(wait_for_frame(surface, &view_state, 800));
    CHECK(view_state.height == 600);
    halvane_surface_set_size(surface, 640, 480);
    CHECK(wait_for_frame(surface, &view_state, 640));
    CHECK(view_state.height == 480);
    halvane_surface_set_display_dpi(surface, 120.0);
    halvane_surface_set_focus(surface, true);
    halvane_surface_set_occlusion(surface, true);
    halvane_surface_refresh(surface);
    char small[4];
    CHECK(halvane_surface_screen_text(surface, small, sizeof small) >= 5);
    CHECK(strcmp(small, "hel") == 0);
    halvane_surface_free(surface);
    /* The frames after a lend were read into the host's picture. */
    CHECK(view_state.lent_frames >= 2 && view_state.misplaced_frames == 0);
    free(view_state.picture);
  }

  halvane_app_free(app);

  /* The first start wrote its commented template. */
  char template_path[512];
  struct stat st;
  snprintf(template_path, sizeof template_path, "%s/halvane/config", config_home);
  CHECK(stat(template_path, &st) == 0);

  nftw(home, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  printf("%d passed, %d failed\n", checks - failures, failures);
  return failures == 0 ? 0 : 1;
}
