/* Halvane, the embedded terminal engine: its C interface.
 *
 * Every function is called on the host's main thread. The engine reaches the
 * host through the callbacks of halvane_host_callbacks; only `wakeup` may be
 * called from another thread. */
#ifndef HALVANE_H
#define HALVANE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handles. */
typedef struct halvane_app_s* halvane_app_t;
typedef struct halvane_config_s* halvane_config_t;
typedef struct halvane_surface_s* halvane_surface_t;

/* Modifier bits of key and mouse calls. */
typedef enum {
  HALVANE_MODS_NONE = 0,
  HALVANE_MODS_SHIFT = 1 << 0,
  HALVANE_MODS_CTRL = 1 << 1,
  HALVANE_MODS_ALT = 1 << 2,
  HALVANE_MODS_SUPER = 1 << 3,
  HALVANE_MODS_CAPS = 1 << 4,
  HALVANE_MODS_NUM = 1 << 5,
  HALVANE_MODS_SHIFT_RIGHT = 1 << 6,
  HALVANE_MODS_CTRL_RIGHT = 1 << 7,
  HALVANE_MODS_ALT_RIGHT = 1 << 8,
  HALVANE_MODS_SUPER_RIGHT = 1 << 9,
} halvane_mods;

/* Clipboards. */
typedef enum {
  HALVANE_CLIPBOARD_STANDARD = 0,
  HALVANE_CLIPBOARD_SELECTION = 1,
  HALVANE_CLIPBOARD_PRIMARY = 2,
} halvane_clipboard_e;

/* Why the engine reads a clipboard. */
typedef enum {
  HALVANE_CLIPBOARD_REQUEST_PASTE = 0,
  HALVANE_CLIPBOARD_REQUEST_OSC_52_READ = 1,
  HALVANE_CLIPBOARD_REQUEST_OSC_52_WRITE = 2,
} halvane_clipboard_request_e;

/* One item of a clipboard write: both strings NUL-terminated, valid only
 * during the callback. */
typedef struct {
  const char* mime;
  const char* data;
} halvane_clipboard_item;

/* Whom an action is for. The surface handle is the one halvane_surface_new
 * returned; it is meaningful only for HALVANE_TARGET_SURFACE. */
typedef enum {
  HALVANE_TARGET_APP = 0,
  HALVANE_TARGET_SURFACE = 1,
} halvane_target_e;

typedef struct {
  uint32_t kind; /* halvane_target_e */
  halvane_surface_t surface;
} halvane_target;

/* The actions the engine asks its host to perform. */
typedef enum {
  HALVANE_ACTION_QUIT = 0,
  HALVANE_ACTION_NEW_WINDOW = 1,
  HALVANE_ACTION_NEW_TAB = 2,
  HALVANE_ACTION_CLOSE_TAB = 3,
  HALVANE_ACTION_NEW_SPLIT = 4,
  HALVANE_ACTION_CLOSE_ALL_WINDOWS = 5,
  HALVANE_ACTION_TOGGLE_MAXIMIZE = 6,
  HALVANE_ACTION_TOGGLE_FULLSCREEN = 7,
  HALVANE_ACTION_TOGGLE_TAB_OVERVIEW = 8,
  HALVANE_ACTION_TOGGLE_WINDOW_DECORATIONS = 9,
  HALVANE_ACTION_TOGGLE_QUICK_TERMINAL = 10,
  HALVANE_ACTION_TOGGLE_COMMAND_PALETTE = 11,
  HALVANE_ACTION_TOGGLE_VISIBILITY = 12,
  HALVANE_ACTION_TOGGLE_BACKGROUND_OPACITY = 13,
  HALVANE_ACTION_MOVE_TAB = 14,
  HALVANE_ACTION_GOTO_TAB = 15,
  HALVANE_ACTION_GOTO_SPLIT = 16,
  HALVANE_ACTION_GOTO_WINDOW = 17,
  HALVANE_ACTION_RESIZE_SPLIT = 18,
  HALVANE_ACTION_EQUALIZE_SPLITS = 19,
  HALVANE_ACTION_TOGGLE_SPLIT_ZOOM = 20,
  HALVANE_ACTION_RESERVED_21 = 21,
  HALVANE_ACTION_SIZE_LIMIT = 22,
  HALVANE_ACTION_RESET_WINDOW_SIZE = 23,
  HALVANE_ACTION_INITIAL_SIZE = 24,
  HALVANE_ACTION_CELL_SIZE_CHANGE = 25,
  HALVANE_ACTION_SCROLLBAR_UPDATE = 26,
  HALVANE_ACTION_RENDER = 27,
  HALVANE_ACTION_INSPECTOR = 28,
  HALVANE_ACTION_SHOW_GTK_INSPECTOR = 29,
  HALVANE_ACTION_RESERVED_30 = 30,
  HALVANE_ACTION_DESKTOP_NOTIFICATION = 31,
  HALVANE_ACTION_SET_TITLE = 32,
  HALVANE_ACTION_SET_TAB_TITLE = 33,
  HALVANE_ACTION_PROMPT_TITLE = 34,
  HALVANE_ACTION_PWD = 35,
  HALVANE_ACTION_MOUSE_SHAPE = 36,
  HALVANE_ACTION_MOUSE_VISIBILITY = 37,
  HALVANE_ACTION_MOUSE_OVER_LINK = 38,
  HALVANE_ACTION_RENDERER_HEALTH = 39,
  HALVANE_ACTION_OPEN_CONFIG = 40,
  HALVANE_ACTION_SURFACES_PRESENT = 41,
  HALVANE_ACTION_FLOAT_WINDOW = 42,
  HALVANE_ACTION_SECURE_INPUT = 43,
  HALVANE_ACTION_KEY_SEQUENCE = 44,
  HALVANE_ACTION_KEY_TABLE = 45,
  HALVANE_ACTION_COLOR_CHANGE = 46,
  HALVANE_ACTION_RELOAD_CONFIG = 47,
  HALVANE_ACTION_CONFIG_CHANGE = 48,
  HALVANE_ACTION_CLOSE_WINDOW = 49,
  HALVANE_ACTION_RING_BELL = 50,
  HALVANE_ACTION_SELECTION_CHANGED = 51,
  HALVANE_ACTION_UNDO = 52,
  HALVANE_ACTION_REDO = 53,
  HALVANE_ACTION_CHECK_FOR_UPDATES = 54,
  HALVANE_ACTION_OPEN_URL = 55,
  HALVANE_ACTION_SHOW_CHILD_EXITED = 56,
  HALVANE_ACTION_PROGRESS_REPORT = 57,
  HALVANE_ACTION_SHOW_ON_SCREEN_KEYBOARD = 58,
  HALVANE_ACTION_COMMAND_FINISHED = 59,
  HALVANE_ACTION_START_SEARCH = 60,
  HALVANE_ACTION_END_SEARCH = 61,
  HALVANE_ACTION_SEARCH_TOTAL = 62,
  HALVANE_ACTION_SEARCH_SELECTED = 63,
  HALVANE_ACTION_READONLY = 64,
  HALVANE_ACTION_COPY_TITLE_TO_CLIPBOARD = 65,
} halvane_action_e;

/* Payload values. */
typedef enum {
  HALVANE_CLOSE_TAB_THIS = 0,
  HALVANE_CLOSE_TAB_OTHER = 1,
  HALVANE_CLOSE_TAB_RIGHT = 2,
} halvane_action_close_tab_mode_e;

typedef enum {
  HALVANE_SPLIT_RIGHT = 0,
  HALVANE_SPLIT_DOWN = 1,
  HALVANE_SPLIT_LEFT = 2,
  HALVANE_SPLIT_UP = 3,
} halvane_action_split_direction_e;

typedef enum {
  HALVANE_FULLSCREEN_NATIVE = 0,
  HALVANE_FULLSCREEN_NON_NATIVE = 1,
  HALVANE_FULLSCREEN_NON_NATIVE_VISIBLE_MENU = 2,
  HALVANE_FULLSCREEN_NON_NATIVE_PADDED_NOTCH = 3,
} halvane_action_fullscreen_e;

typedef enum {
  HALVANE_GOTO_TAB_PREVIOUS = -1,
  HALVANE_GOTO_TAB_NEXT = -2,
  HALVANE_GOTO_TAB_LAST = -3,
} halvane_action_goto_tab_e;

typedef enum {
  HALVANE_GOTO_SPLIT_PREVIOUS = 0,
  HALVANE_GOTO_SPLIT_NEXT = 1,
  HALVANE_GOTO_SPLIT_UP = 2,
  HALVANE_GOTO_SPLIT_LEFT = 3,
  HALVANE_GOTO_SPLIT_DOWN = 4,
  HALVANE_GOTO_SPLIT_RIGHT = 5,
} halvane_action_goto_split_e;

typedef enum {
  HALVANE_GOTO_WINDOW_PREVIOUS = 0,
  HALVANE_GOTO_WINDOW_NEXT = 1,
} halvane_action_goto_window_e;

typedef enum {
  HALVANE_RESIZE_SPLIT_UP = 0,
  HALVANE_RESIZE_SPLIT_DOWN = 1,
  HALVANE_RESIZE_SPLIT_LEFT = 2,
  HALVANE_RESIZE_SPLIT_RIGHT = 3,
} halvane_action_resize_split_direction_e;

typedef enum {
  HALVANE_INSPECTOR_TOGGLE = 0,
  HALVANE_INSPECTOR_SHOW = 1,
  HALVANE_INSPECTOR_HIDE = 2,
} halvane_action_inspector_e;

typedef enum {
  HALVANE_PROMPT_TITLE_SURFACE = 0,
  HALVANE_PROMPT_TITLE_TAB = 1,
} halvane_action_prompt_title_e;

/* Pointer shapes, in the order of the CSS cursor names. */
typedef enum {
  HALVANE_MOUSE_SHAPE_DEFAULT, HALVANE_MOUSE_SHAPE_CONTEXT_MENU, HALVANE_MOUSE_SHAPE_HELP,
  HALVANE_MOUSE_SHAPE_POINTER, HALVANE_MOUSE_SHAPE_PROGRESS, HALVANE_MOUSE_SHAPE_WAIT,
  HALVANE_MOUSE_SHAPE_CELL, HALVANE_MOUSE_SHAPE_CROSSHAIR, HALVANE_MOUSE_SHAPE_TEXT,
  HALVANE_MOUSE_SHAPE_VERTICAL_TEXT, HALVANE_MOUSE_SHAPE_ALIAS, HALVANE_MOUSE_SHAPE_COPY,
  HALVANE_MOUSE_SHAPE_MOVE, HALVANE_MOUSE_SHAPE_NO_DROP, HALVANE_MOUSE_SHAPE_NOT_ALLOWED,
  HALVANE_MOUSE_SHAPE_GRAB, HALVANE_MOUSE_SHAPE_GRABBING, HALVANE_MOUSE_SHAPE_ALL_SCROLL,
  HALVANE_MOUSE_SHAPE_COL_RESIZE, HALVANE_MOUSE_SHAPE_ROW_RESIZE, HALVANE_MOUSE_SHAPE_N_RESIZE,
  HALVANE_MOUSE_SHAPE_E_RESIZE, HALVANE_MOUSE_SHAPE_S_RESIZE, HALVANE_MOUSE_SHAPE_W_RESIZE,
  HALVANE_MOUSE_SHAPE_NE_RESIZE, HALVANE_MOUSE_SHAPE_NW_RESIZE, HALVANE_MOUSE_SHAPE_SE_RESIZE,
  HALVANE_MOUSE_SHAPE_SW_RESIZE, HALVANE_MOUSE_SHAPE_EW_RESIZE, HALVANE_MOUSE_SHAPE_NS_RESIZE,
  HALVANE_MOUSE_SHAPE_NESW_RESIZE, HALVANE_MOUSE_SHAPE_NWSE_RESIZE, HALVANE_MOUSE_SHAPE_ZOOM_IN,
  HALVANE_MOUSE_SHAPE_ZOOM_OUT,
} halvane_action_mouse_shape_e;

typedef enum {
  HALVANE_MOUSE_VISIBLE = 0,
  HALVANE_MOUSE_HIDDEN = 1,
} halvane_action_mouse_visibility_e;

typedef enum {
  HALVANE_RENDERER_HEALTHY = 0,
  HALVANE_RENDERER_UNHEALTHY = 1,
} halvane_action_renderer_health_e;

typedef enum {
  HALVANE_FLOAT_WINDOW_ON = 0,
  HALVANE_FLOAT_WINDOW_OFF = 1,
  HALVANE_FLOAT_WINDOW_TOGGLE = 2,
} halvane_action_float_window_e;

typedef enum {
  HALVANE_SECURE_INPUT_ON = 0,
  HALVANE_SECURE_INPUT_OFF = 1,
  HALVANE_SECURE_INPUT_TOGGLE = 2,
} halvane_action_secure_input_e;

typedef enum {
  HALVANE_TRIGGER_PHYSICAL = 0,
  HALVANE_TRIGGER_UNICODE = 1,
  HALVANE_TRIGGER_CATCH_ALL = 2,
} halvane_input_trigger_tag_e;

typedef enum {
  HALVANE_KEY_TABLE_ACTIVATE = 0,
  HALVANE_KEY_TABLE_DEACTIVATE = 1,
  HALVANE_KEY_TABLE_DEACTIVATE_ALL = 2,
} halvane_action_key_table_e;

typedef enum {
  HALVANE_COLOR_KIND_FOREGROUND = -1,
  HALVANE_COLOR_KIND_BACKGROUND = -2,
  HALVANE_COLOR_KIND_CURSOR = -3,
} halvane_action_color_kind_e;

typedef enum {
  HALVANE_OPEN_URL_KIND_UNKNOWN = 0,
  HALVANE_OPEN_URL_KIND_TEXT = 1,
  HALVANE_OPEN_URL_KIND_HTML = 2,
} halvane_action_open_url_kind_e;

typedef enum {
  HALVANE_PROGRESS_STATE_REMOVE = 0,
  HALVANE_PROGRESS_STATE_SET = 1,
  HALVANE_PROGRESS_STATE_ERROR = 2,
  HALVANE_PROGRESS_STATE_INDETERMINATE = 3,
  HALVANE_PROGRESS_STATE_PAUSE = 4,
} halvane_action_progress_state_e;

typedef enum {
  HALVANE_READONLY_OFF = 0,
  HALVANE_READONLY_ON = 1,
} halvane_action_readonly_e;

/* Payloads, one per action that has one. Enumerated fields are 32-bit. */
typedef struct { uint32_t mode; } halvane_action_close_tab;
typedef struct { uint32_t direction; } halvane_action_new_split;
typedef struct { uint32_t mode; } halvane_action_toggle_fullscreen;
typedef struct { int64_t amount; } halvane_action_move_tab;
typedef struct { int32_t tab; } halvane_action_goto_tab;
typedef struct { uint32_t direction; } halvane_action_goto_split;
typedef struct { uint32_t direction; } halvane_action_goto_window;
typedef struct { uint16_t amount; uint32_t direction; } halvane_action_resize_split;
typedef struct { uint32_t min_width, min_height, max_width, max_height; } halvane_action_size_limit;
typedef struct { uint32_t width, height; } halvane_action_initial_size;
typedef struct { uint32_t width, height; } halvane_action_cell_size;
typedef struct { uint64_t total, offset, len; } halvane_action_scrollbar;
typedef struct { uint32_t mode; } halvane_action_inspector;
typedef struct { const char* title; const char* body; } halvane_action_desktop_notification;
typedef struct { const char* title; } halvane_action_set_title;
typedef struct { uint32_t which; } halvane_action_prompt_title;
typedef struct { const char* pwd; } halvane_action_pwd;
typedef struct { uint32_t shape; } halvane_action_mouse_shape;
typedef struct { uint32_t visibility; } halvane_action_mouse_visibility;
typedef struct { const char* url; size_t len; } halvane_action_mouse_over_link;
typedef struct { uint32_t health; } halvane_action_renderer_health;
typedef struct { uint32_t present; } halvane_action_surfaces_present;
typedef struct { uint32_t mode; } halvane_action_float_window;
typedef struct { uint32_t mode; } halvane_action_secure_input;
typedef struct {
  bool active;
  uint32_t trigger_tag; /* halvane_input_trigger_tag_e */
  uint32_t key;         /* a physical key, or a codepoint of at most 21 bits */
  uint16_t mods;        /* halvane_mods */
} halvane_action_key_sequence;
typedef struct { uint32_t kind; const char* name; size_t len; } halvane_action_key_table;
typedef struct { int32_t kind; uint8_t r, g, b; } halvane_action_color_change;
typedef struct { bool soft; } halvane_action_reload_config;
typedef struct { halvane_config_t config; } halvane_action_config_change;
typedef struct { uint32_t kind; const char* url; size_t len; } halvane_action_open_url;
typedef struct { uint32_t exit_code; uint64_t runtime_ms; } halvane_action_child_exited;
typedef struct { uint32_t state; int8_t progress; } halvane_action_progress_report;
typedef struct { int16_t exit_code; uint64_t duration; } halvane_action_command_finished;
typedef struct { const char* needle; } halvane_action_start_search;
typedef struct { int64_t total; } halvane_action_search_total;
typedef struct { int64_t selected; } halvane_action_search_selected;
typedef struct { uint32_t readonly; } halvane_action_readonly;

typedef union {
  halvane_action_close_tab close_tab;
  halvane_action_new_split new_split;
  halvane_action_toggle_fullscreen toggle_fullscreen;
  halvane_action_move_tab move_tab;
  halvane_action_goto_tab goto_tab;
  halvane_action_goto_split goto_split;
  halvane_action_goto_window goto_window;
  halvane_action_resize_split resize_split;
  halvane_action_size_limit size_limit;
  halvane_action_initial_size initial_size;
  halvane_action_cell_size cell_size;
  halvane_action_scrollbar scrollbar;
  halvane_action_inspector inspector;
  halvane_action_desktop_notification desktop_notification;
  halvane_action_set_title set_title;
  halvane_action_set_title set_tab_title;
  halvane_action_prompt_title prompt_title;
  halvane_action_pwd pwd;
  halvane_action_mouse_shape mouse_shape;
  halvane_action_mouse_visibility mouse_visibility;
  halvane_action_mouse_over_link mouse_over_link;
  halvane_action_renderer_health renderer_health;
  halvane_action_surfaces_present surfaces_present;
  halvane_action_float_window float_window;
  halvane_action_secure_input secure_input;
  halvane_action_key_sequence key_sequence;
  halvane_action_key_table key_table;
  halvane_action_color_change color_change;
  halvane_action_reload_config reload_config;
  halvane_action_config_change config_change;
  halvane_action_open_url open_url;
  halvane_action_child_exited child_exited;
  halvane_action_progress_report progress_report;
  halvane_action_command_finished command_finished;
  halvane_action_start_search start_search;
  halvane_action_search_total search_total;
  halvane_action_search_selected search_selected;
  halvane_action_readonly readonly;
  uint8_t bytes[24];
} halvane_action_u;

/* One action, passed by value; pointers inside stay valid only during the
 * callback. */
typedef struct {
  uint32_t kind; /* halvane_action_e */
  halvane_action_u action;
} halvane_action;

/* The host's callbacks, copied by halvane_app_new. */
typedef void (*halvane_runtime_wakeup_cb)(void* userdata);
typedef bool (*halvane_runtime_action_cb)(halvane_app_t app, halvane_target target, halvane_action action);
typedef bool (*halvane_runtime_read_clipboard_cb)(void* surface_userdata, halvane_clipboard_e clipboard,
                                                  void* request);
/* The text is len bytes and may hold NUL bytes. */
typedef void (*halvane_runtime_confirm_read_clipboard_cb)(void* surface_userdata, const char* text, uintptr_t len,
                                                          void* request, halvane_clipboard_request_e kind);
typedef void (*halvane_runtime_write_clipboard_cb)(void* surface_userdata, halvane_clipboard_e clipboard,
                                                   const halvane_clipboard_item* items, size_t count,
                                                   bool confirm);
typedef void (*halvane_runtime_close_surface_cb)(void* surface_userdata, bool needs_confirmation);
typedef bool (*halvane_runtime_performs_cb)(void* userdata, uint32_t action_kind);

typedef struct {
  void* userdata;               /* handed back to wakeup */
  bool has_selection_clipboard; /* whether the host has a selection clipboard */
  /* Called from any engine thread after a message was posted to the
   * application; the host must run halvane_app_tick on its main thread soon. */
  halvane_runtime_wakeup_cb wakeup;
  halvane_runtime_action_cb action;
  halvane_runtime_read_clipboard_cb read_clipboard;
  halvane_runtime_confirm_read_clipboard_cb confirm_read_clipboard;
  halvane_runtime_write_clipboard_cb write_clipboard;
  halvane_runtime_close_surface_cb close_surface;
  /* Whether the host performs the actions of this kind (halvane_action_e)
   * that key bindings ask for; null: every kind. A key bound only to actions
   * the host does not perform is no binding's: it goes to the program. */
  halvane_runtime_performs_cb performs;
} halvane_host_callbacks;

/* Prepares the process for the engine; call on the main thread before
 * anything else. argv holds argc NUL-terminated strings. Returns 0 on
 * success, 1 on failure (logged). Once it succeeded, later calls change
 * nothing and return 0. */
int32_t halvane_init(uintptr_t argc, char** argv);

/* A configuration with every default, or null (logged). */
halvane_config_t halvane_config_new(void);
/* Releases a configuration; the application keeps its own copy. */
void halvane_config_free(halvane_config_t config);
/* Loads the user's configuration files into it. */
void halvane_config_load_default_files(halvane_config_t config);
/* Resolves the values that depend on the loaded ones and on the process. */
void halvane_config_finalize(halvane_config_t config);
/* Linux: the desktop's double-click interval in milliseconds (GTK's
 * gtk-double-click-time), which a `click-repeat-interval` of 0 takes when a
 * configuration is finalised; 0 forgets it. Call before finalising. */
void halvane_set_double_click_interval(uint32_t milliseconds);
/* The shell a surface runs when no `command` is configured, as the host
 * picks the user's shell for everything it starts; null or empty leaves the
 * engine's own choice. Call before finalising. */
void halvane_set_default_shell(const char* path);

/* The engine application, or null (logged). The callbacks are copied; the
 * configuration is cloned and stays the caller's. */
halvane_app_t halvane_app_new(const halvane_host_callbacks* callbacks, halvane_config_t config);
/* Releases the application with the surfaces it still has and the messages
 * still queued for it. */
void halvane_app_free(halvane_app_t app);
/* Handles the messages engine threads posted since the last tick. */
void halvane_app_tick(halvane_app_t app);
/* Whether the host application is active. */
void halvane_app_set_focus(halvane_app_t app, bool focused);

/* One extra environment variable for a surface's child. */
typedef struct {
  const char* key;
  const char* value;
} halvane_env_var;

/* Why a surface is created; picks the *-inherit-working-directory setting. */
typedef enum {
  HALVANE_SURFACE_CONTEXT_WINDOW = 0,
  HALVANE_SURFACE_CONTEXT_TAB = 1,
  HALVANE_SURFACE_CONTEXT_SPLIT = 2,
} halvane_surface_context_e;

/* What halvane_surface_new is given; start from halvane_surface_config_new.
 * Strings are read during the call only. */
typedef struct {
  int32_t platform;          /* HALVANE_PLATFORM_GTK on Linux */
  void* view;                /* a halvane_gtk_view on Linux, copied */
  void* userdata;            /* handed back in the clipboard and close callbacks */
  double scale_factor;       /* initial content scale of both axes */
  float font_size;           /* points; 0 keeps the configured size */
  const char* working_directory;
  const char* command;       /* non-empty: replaces `command`, waits after it */
  const halvane_env_var* env;
  size_t env_count;
  const char* input;         /* added to the `input` setting */
  bool wait_after_command;
  int32_t context;           /* halvane_surface_context_e */
  double display_dpi;        /* the display's dots per inch at scale 1 (Xft.dpi); 0 for 96 */
} halvane_surface_options;

/* A key event of the host. */
typedef enum {
  HALVANE_ACTION_RELEASE = 0,
  HALVANE_ACTION_PRESS = 1,
  HALVANE_ACTION_REPEAT = 2,
} halvane_input_action_e;

typedef struct {
  uint32_t action;         /* halvane_input_action_e */
  uint32_t mods;           /* halvane_mods held */
  uint32_t text_mods;      /* halvane_mods used up to produce text */
  uint32_t native_keycode; /* the host's key code */
  const char* text;        /* NUL-terminated UTF-8 or null */
  uint32_t base_codepoint; /* the key without modifiers, 0 for none */
  bool in_composition;
  /* Linux: the keysym the display server's keymap gives the key as typed
   * (XKB keysym, GDK's keyval): it names the key. native_keycode then only
   * says where the key sits. 0: no keysym, the key at native_keycode's place
   * names it. */
  uint32_t keysym;
} halvane_key_event;

typedef enum {
  HALVANE_MOUSE_RELEASE = 0,
  HALVANE_MOUSE_PRESS = 1,
} halvane_mouse_state_e;

typedef enum {
  HALVANE_MOUSE_UNKNOWN = 0,
  HALVANE_MOUSE_LEFT = 1,
  HALVANE_MOUSE_RIGHT = 2,
  HALVANE_MOUSE_MIDDLE = 3,
} halvane_mouse_button_e;

/* Scroll modifiers: bit 0 precise (pixel) deltas, bits 1-3 momentum phase. */
typedef int32_t halvane_scroll_mods_t;

/* Options with every field zero except scale_factor 1.0. */
halvane_surface_options halvane_surface_config_new(void);
/* A new surface of the application, or null (logged). */
halvane_surface_t halvane_surface_new(halvane_app_t app, const halvane_surface_options* options);
/* Stops the surface's threads and child and releases it. */
void halvane_surface_free(halvane_surface_t surface);
/* Hangs up on the child as a closed terminal does (SIGHUP to its session's
 * groups); its end is then reported as any exit is, and the surface stays. */
void halvane_surface_hang_up(halvane_surface_t surface);
void halvane_surface_refresh(halvane_surface_t surface);
/* The drawable size in pixels. */
void halvane_surface_set_size(halvane_surface_t surface, uint32_t width, uint32_t height);
void halvane_surface_set_content_scale(halvane_surface_t surface, double x, double y);
/* The display's dots per inch at scale 1 changed (0 for 96): font sizes stay
 * in points and take the new resolution. */
void halvane_surface_set_display_dpi(halvane_surface_t surface, double dpi);
void halvane_surface_set_focus(halvane_surface_t surface, bool focused);
void halvane_surface_set_occlusion(halvane_surface_t surface, bool visible);
/* Whether the engine handled the key. */
bool halvane_surface_key(halvane_surface_t surface, halvane_key_event event);
/* Text written like a confirmed paste (bracketed when the program asked for
 * it). Typed text is no paste: text an input method commits goes with the
 * key that made it through halvane_surface_key, or, committed with no key
 * press in flight (a composition ending), as a key event whose
 * native_keycode names no key. */
void halvane_surface_text(halvane_surface_t surface, const char* text, uintptr_t len);
/* The input method's uncommitted text; length 0 clears it. */
void halvane_surface_preedit(halvane_surface_t surface, const char* text, uintptr_t len);
bool halvane_surface_mouse_button(halvane_surface_t surface, int32_t state, int32_t button, int32_t mods);
/* Points from the top-left corner. */
void halvane_surface_mouse_pos(halvane_surface_t surface, double x, double y, int32_t mods);
void halvane_surface_mouse_scroll(halvane_surface_t surface, double x, double y, halvane_scroll_mods_t mods);
/* Where the input method's candidate window goes, in points. */
void halvane_surface_ime_point(halvane_surface_t surface, double* x, double* y, double* width, double* height);
/* The host's answer to read_clipboard or confirm_read_clipboard: len bytes
 * of text, NUL bytes included. */
void halvane_surface_complete_clipboard_request(halvane_surface_t surface, const char* text, uintptr_t len,
                                                void* request, bool confirmed);
/* Whether a request handed to the host still waits for its answer: false
 * once answered, and for a program's clipboard read (kind 1) once a reply
 * would reach anyone but that program (a process of the terminal's
 * foreground ended or joined it, another group took it), the terminal was
 * reset or its child ended; a question shown for it then goes, and an
 * answer to it sends nothing. */
bool halvane_surface_clipboard_request_pending(halvane_surface_t surface, void* request);

/* Linux: the host view of a surface (platform HALVANE_PLATFORM_GTK). The
 * engine draws off screen and hands the host every finished frame; the host
 * paints it (the desktop's terminal view does so in a GTK widget). */
#define HALVANE_PLATFORM_GTK 3

/* A finished frame, or the part of it that changed: rows top to top + rows - 1
 * of a width x height frame, premultiplied BGRA (cairo's ARGB32 on
 * little-endian). The other rows are as in the frame handed over before; the
 * first frame and the first after a size change give every row. */
typedef struct {
  uint32_t width, height;
  uint32_t top, rows;
  const uint8_t* pixels; /* row `top` */
  intptr_t stride;       /* bytes to the row below; negative when the rows lie bottom up */
} halvane_frame;

typedef struct {
  void* userdata;
  /* Called on the renderer thread with each finished frame. The pixels are
   * valid only during the call; the host copies them and queues its redraw. */
  void (*frame)(void* userdata, const halvane_frame* frame);
  /* May be null. Called on the renderer thread before a frame's rows are read
   * back, so that they go straight into the host's picture: the host answers
   * with a width x height picture, top row first, *stride bytes to the row
   * below, whose rows outside top to top + rows - 1 are those of the frame
   * handed over before (any, when the frame gives every row), or null, and
   * the engine uses memory of its own. The next frame call follows every
   * picture lent and gives its rows in it; until then the engine writes it. */
  uint8_t* (*lend)(void* userdata, uint32_t width, uint32_t height, uint32_t top, uint32_t rows, uintptr_t* stride);
} halvane_gtk_view;

/* Copies a frame's rows into the host's whole picture: frame->height rows of
 * `stride` bytes, top row first. Rows already there (a frame in a picture
 * the host lent) stay as they are. */
void halvane_frame_copy_rows(const halvane_frame* frame, uint8_t* picture, uintptr_t stride);

/* Linux: the host has shown the last frame it was handed (call it after
 * painting). While the surface's display link runs (window-vsync), a frame
 * waits for this once the previous one went to the host, so frames come no
 * faster than the host shows them; nothing is asked for while nothing
 * changes. Does nothing without a display link. */
void halvane_surface_display_tick(halvane_surface_t surface);

/* The text of the surface's screen (rows joined by newlines, trailing
 * blanks dropped), NUL-terminated into buffer and cut to capacity - 1
 * bytes. Returns the length of the whole text. */
size_t halvane_surface_screen_text(halvane_surface_t surface, char* buffer, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* HALVANE_H */
