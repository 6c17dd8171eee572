#pragma once
// One project's terminal view: a GTK drawing area laid over the web view in
// the window's GtkOverlay. It owns one engine surface, paints the frames the
// surface's renderer hands it, and turns what GTK gives a widget (size and
// scale, focus, keys through the input method, pointer and scrolling) into
// the surface's calls. Main loop only, except where a comment says otherwise.

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "halvane.h"
#include "host/device_place.h"
#include "host/display_dpi.h"
#include "host/key_input.h"
#include "host/mouse_input.h"
#include "host/next_draw.h"
#include "host/terminal_bridge.h"
#include "host/wayland_presenter.h"
#include "host/x11_presenter.h"

namespace kavel::host {

// The text the surface's screen shows, a line a row.
std::string screen_text(halvane_surface_t surface);

// The newest picture of the renderer, shared with the renderer thread.
struct FrameStore : std::enable_shared_from_this<FrameStore> {
  std::mutex mutex;
  std::vector<uint8_t> pixels;  // premultiplied BGRA, top row first
  uint32_t width = 0, height = 0, stride = 0;
  uint64_t count = 0;           // frames received
  // The pixel rows [top, bottom) changed since the last redraw was queued.
  uint32_t changed_top = 0, changed_bottom = 0;
  bool redraw_queued = false;
  GtkWidget* widget = nullptr;  // main loop only; cleared when the view goes
  // On X11 frames go straight to the view's window and the fields above
  // stay unused; set before the surface exists.
  std::unique_ptr<X11Presenter> presenter;
  // On Wayland frames go to a subsurface of the window the same way.
  std::unique_ptr<WaylandPresenter> wayland;
  halvane_surface_t surface = nullptr;  // under `mutex`; set once the surface exists
};

class KavelHalvaneView final : public BridgeView {
 public:
  // A view in `overlay` at `frame` with a new surface of `app` whose shell
  // starts in `working_directory`; null when the surface cannot be created.
  static std::unique_ptr<KavelHalvaneView> create(halvane_app_t app, GtkOverlay* overlay, const ViewFrame& frame,
                                                  const char* working_directory);
  ~KavelHalvaneView() override;

  // The view of a surface's user data (the callbacks receive it).
  static KavelHalvaneView* from_userdata(void* userdata) { return static_cast<KavelHalvaneView*>(userdata); }

  halvane_surface_t surface() const { return surface_; }
  const ViewFrame& frame() const override { return frame_; }
  GtkWidget* widget() const { return widget_; }
  const std::shared_ptr<FrameStore>& frames() const { return frames_; }
  // Cleared when the view goes: callbacks that finish later check it.
  std::weak_ptr<KavelHalvaneView*> liveness() const { return self_; }

  // The last frame shown, as a PNG data URL; "" before the first.
  std::string last_frame_url() const;

  // BridgeView
  void* parent() const override;
  void place(void* parent, const ViewFrame& frame) override;
  void remove_from_parent() override;
  void set_hidden(bool hidden) override;
  void set_surface_focus(bool focused) override;
  void set_surface_visible(bool visible) override;
  void sync_surface_size() override;
  void take_keyboard_focus() override;
  void hang_up() override;
  bool shell_ended() override;
  bool start_next_shell(const char* working_directory) override;
  // A close without a question is on its way: keys typed from now on wait
  // for the next shell, as after hang_up.
  void hold_keys();
  // Whether the surface's close binding closes: not while the keys typed
  // since a close go to the next shell, where a close among them was one of
  // the terminal that was closing (Ctrl+Shift+W twice in a row).
  bool takes_close() const { return !replaying_; }

 private:
  KavelHalvaneView(GtkOverlay* overlay, const ViewFrame& frame);
  // A surface drawing into this view, at the scale of `placed`'s window.
  halvane_surface_t new_surface(halvane_app_t app, GtkWidget* placed, const char* working_directory);
  void use_surface();

  // A key press, repeat or release, or text an input method committed with
  // no key (`typed`), as the surface takes it.
  struct HeldKey {
    KeyFacts facts;
    uint32_t action = HALVANE_ACTION_PRESS;
    std::string committed;
    bool typed = false;
    bool modifier = false;
    // A key that types or acts, not a modifier alone nor a release.
    bool starts_shell() const { return typed || (!modifier && action != HALVANE_ACTION_RELEASE); }
  };
  // To the running shell; otherwise kept for the next one, which a key
  // typed after the end asks for.
  void deliver(HeldKey key);
  void send_to_surface(const HeldKey& key);
  void ask_for_next_shell();
  void attach(GtkOverlay* overlay);
  // The widget's size for the frame's box at the widget's scale.
  void request_size();
  // The picture over the box inside the widget, to the device pixel.
  void fit_to_box();
  // GTK moves the view's window in two steps: to its new place at its old
  // size (the overlay's window that holds it moves), then to its new size.
  // Between them the old picture's part beyond a smaller box covers the
  // page, and stays on screen after (the window under it paints no
  // background) until the page draws there again, a frame or more later. So
  // before GTK moves it, the window is cut to the next box where that box is
  // smaller.
  void cut_to_smaller_box(const ViewFrame& next);
  // On X11, the window's shape: the box of `box` (its left, top and box
  // size, in the window's pixels), or all of it (null).
  void cut_window(const DevicePlace* box);
  // On X11 the X server shows the view's window over its box, never what the
  // window under it paints there: that window's invalidations leave the box
  // out while the view shows, so that GTK's paint of it (a move or a new size
  // invalidates the old box and the new) draws the page only where the page
  // shows. What the view uncovers later comes back as the X server's expose.
  void cover_page(bool covering);
  static void on_page_invalidate(GdkWindow* window, cairo_region_t* region);
  // Takes what the view's window shows of `under`'s pixels out of `region`
  // (in `under`'s coordinates).
  void leave_out_box(GdkWindow* under, cairo_region_t* region) const;
  void update_input_method_spot();
  void unmark_text();

  static void on_frame(void* userdata, const halvane_frame* frame);
  static uint8_t* lend_frame(void* userdata, uint32_t width, uint32_t height, uint32_t top, uint32_t rows,
                             uintptr_t* stride);
  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer self);
  static void paint_frame(GtkWidget* widget, cairo_t* cr, FrameStore& store);
  static void on_realize(GtkWidget*, gpointer self);
  static void on_unrealize(GtkWidget*, gpointer self);
  // GDK's events of the presenter's window, before GTK sees them.
  static GdkFilterReturn on_x_event(GdkXEvent* event, GdkEvent*, gpointer frames);
  static void on_size_allocate(GtkWidget*, GdkRectangle*, gpointer self);
  static void on_unmap(GtkWidget*, gpointer self);
  // Puts the Wayland presenter's frames over the widget's place in its window.
  void place_wayland_frames();
  // On Wayland, keeps the view off the screen until the page has shown a
  // frame drawn from now on: the web view draws on its own process's time,
  // and the view would show over the page's picture from before (the page
  // it came from, the old scale). A widget not shown yet shows at the end; a
  // shown one (a new scale) keeps its frames off until then. The surface
  // then takes the size of the widget's scale.
  void wait_for_page();
  void end_page_wait();
  // A hide, a move to another window or a new wait ends the one pending.
  void cancel_page_wait();
  // The page may hold a frame it drew under the view (the terminal's last
  // frame, put in the box before a menu opens over it) that GTK has not put
  // on screen, as the view covered all of it: the view goes once the page
  // has drawn again, so that the box shows that frame, never what was there
  // before. The web view may not hold that frame yet: the wait starts with a
  // frame the page draws after the hide was asked, shown. A show before then
  // keeps the view up. Meanwhile the keyboard and the pointer are the page's.
  void hide_after_page_draw();
  void hide_after_web_view_draw();
  void end_hide();
  // A show, a move to another window or the view's end calls the hide off.
  void cancel_hide();
  // While a hide is on its way the pointer's events are the page's: a click
  // there is on what covers the view in the page (a menu), and goes to the
  // web view at the same place. True while a hide is on its way: the event
  // is not the terminal's. A press passed on holds the hide's end until its
  // release has followed it, so that the page sees the whole click.
  bool pass_to_page(GdkEvent* event);
  // The surface takes the frame's size and the widget's scale now.
  void apply_surface_size();
  // The surface's size in device pixels for the frame at the widget's scale.
  std::pair<uint32_t, uint32_t> surface_size_for_frame() const;
  static void on_scale_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_key_release(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean on_leave(GtkWidget*, GdkEventCrossing* event, gpointer self);
  static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer self);
  static void on_commit(GtkIMContext*, const char* text, gpointer self);
  static void on_preedit_changed(GtkIMContext* im, gpointer self);

  // `committed`: what the input method committed while the press was handled.
  void send_key(GdkEventKey* event, uint32_t action, const char* committed);

  GtkWidget* widget_;  // one reference held
  GtkIMContext* im_;
  halvane_surface_t surface_ = nullptr;
  bool surface_visible_ = true;  // what the engine was last told
  std::string hidden_screen_;    // the screen's text when it was hidden
  std::shared_ptr<FrameStore> frames_ = std::make_shared<FrameStore>();
  std::shared_ptr<KavelHalvaneView*> self_;
  ViewFrame frame_;
  std::string marked_text_;
  bool key_in_flight_ = false;       // a press is in the input method's hands
  std::string committed_during_key_;  // what it committed meanwhile
  uint16_t last_pressed_keycode_ = 0;  // X11 repeats a held key as new presses
  // On X11, the box the window was last cut to, in its device pixels; all of
  // it while `whole`.
  struct Cut {
    bool whole = true;
    int left = 0, top = 0, width = 0, height = 0;
  };
  Cut cut_;
  GdkWindow* covered_ = nullptr;  // see cover_page
  std::unique_ptr<DisplayDpiWatch> dpi_watch_;  // font sizes follow the desktop's DPI
  bool awaiting_page_ = false;  // see wait_for_page
  uint64_t page_waits_ = 0;     // the latest wait's number
  std::pair<uint32_t, uint32_t> surface_size_;  // device pixels, as the surface was last told
  uint64_t size_waits_ = 0;                     // the latest size asked for, see sync_surface_size
  bool hiding_ = false;                         // see hide_after_page_draw
  uint64_t hide_waits_ = 0;                     // the latest hide's number
  std::unique_ptr<AfterNextDraw> pending_hide_;  // its wait for the web view's draw
  bool page_pressed_ = false;                   // a press passed to the page awaits its release
  bool end_hide_on_release_ = false;            // the hide ends with that release
  // The shell's life as the keys see it: running, asked to close, ended;
  // ended before any key reached it, where keys start nothing.
  enum class Shell { running, closing, ended, ended_untouched };
  Shell shell_ = Shell::running;
  bool typed_into_ = false;  // a key reached the running shell
  std::vector<HeldKey> held_;  // typed since the close, for the next shell
  bool replaying_ = false;     // held_ is going to the next shell
  bool next_shell_asked_ = false;
};

// The placement the overlay asks its children for: views take their frame.
void install_view_positions(GtkOverlay* overlay);

// Hides a view's widget; when it held the keyboard focus, the page gets it back.
void hide_view_widget(GtkWidget* widget);

}  // namespace kavel::host
