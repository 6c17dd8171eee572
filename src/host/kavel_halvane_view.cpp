#include "host/kavel_halvane_view.h"

#include "common/main_loop.h"
#include "host/bridge_functions.h"
#include "host/device_place.h"
#include "host/engine.h"
#include "host/frame_png.h"
#include "host/page_frame.h"

#include <X11/extensions/shape.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kavel::host {

namespace {
constexpr const char* kViewKey = "kavel-halvane-view";

// The least height of the input method's cursor spot, so that the candidate
// window clears the cursor row.
constexpr double kMinSpotHeight = 18;

gboolean child_position(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer) {
  auto* view = static_cast<KavelHalvaneView*>(g_object_get_data(G_OBJECT(child), kViewKey));
  if (view == nullptr) return FALSE;
  // GTK wants to be asked for the size it allocates.
  gtk_widget_get_preferred_size(child, nullptr, nullptr);
  const DevicePlace p = device_place(view->frame(), gtk_widget_get_scale_factor(child));
  *allocation = {p.x, p.y, p.width, p.height};
  return TRUE;
}

uint32_t clamp_pixels(double v) { return v < 1 || std::isnan(v) ? 1u : static_cast<uint32_t>(std::min(v, 65535.0)); }
}  // namespace

void install_view_positions(GtkOverlay* overlay) {
  if (g_object_get_data(G_OBJECT(overlay), kViewKey) != nullptr) return;
  g_object_set_data(G_OBJECT(overlay), kViewKey, GINT_TO_POINTER(1));
  g_signal_connect(overlay, "get-child-position", G_CALLBACK(child_position), nullptr);
}

std::string screen_text(halvane_surface_t surface) {
  std::string text(halvane_surface_screen_text(surface, nullptr, 0) + 1, '\0');
  text.resize(std::min(halvane_surface_screen_text(surface, text.data(), text.size()), text.size() - 1));
  return text;
}

namespace {
// The web view under a view: its overlay's main child.
GtkWidget* page_under(GtkWidget* view) {
  GtkWidget* overlay = gtk_widget_get_parent(view);
  return overlay != nullptr && GTK_IS_BIN(overlay) ? gtk_bin_get_child(GTK_BIN(overlay)) : nullptr;
}

void give_focus_to_page(GtkWidget* view) {
  if (!gtk_widget_has_focus(view)) return;
  if (GtkWidget* page = page_under(view)) gtk_widget_grab_focus(page);
}
}  // namespace

void hide_view_widget(GtkWidget* widget) {
  give_focus_to_page(widget);
  gtk_widget_hide(widget);
}

KavelHalvaneView::KavelHalvaneView(GtkOverlay* overlay, const ViewFrame& frame)
    : widget_(gtk_drawing_area_new()), im_(gtk_im_multicontext_new()), frame_(frame) {
  g_object_ref_sink(widget_);
  self_ = std::make_shared<KavelHalvaneView*>(this);
  frames_->widget = widget_;
  g_object_set_data(G_OBJECT(widget_), kViewKey, this);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(overlay));
  if (GDK_IS_X11_DISPLAY(display)) frames_->presenter = X11Presenter::connect(gdk_display_get_name(display));
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    FrameStore* store = frames_.get();
    frames_->wayland = WaylandPresenter::connect(gdk_wayland_display_get_wl_display(display),
                                                 gdk_wayland_display_get_wl_compositor(display), [store] {
                                                   // On screen now: the renderer may draw the next one.
                                                   std::lock_guard lock(store->mutex);
                                                   if (store->surface != nullptr)
                                                     halvane_surface_display_tick(store->surface);
                                                 });
  }
  if (frames_->presenter || frames_->wayland) {
    // The presenter paints the view's window itself: GTK draws nothing there.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_set_double_buffered(widget_, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_set_app_paintable(widget_, TRUE);
  }
  gtk_widget_set_can_focus(widget_, TRUE);
  request_size();
  gtk_widget_add_events(widget_, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_BUTTON_PRESS_MASK |
                                     GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK |
                                     GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_FOCUS_CHANGE_MASK);
}

std::unique_ptr<KavelHalvaneView> KavelHalvaneView::create(halvane_app_t app, GtkOverlay* overlay,
                                                           const ViewFrame& frame, const char* working_directory) {
  std::unique_ptr<KavelHalvaneView> view(new KavelHalvaneView(overlay, frame));
  view->surface_ = view->new_surface(app, GTK_WIDGET(overlay), working_directory);
  if (view->surface_ == nullptr) return nullptr;
  view->use_surface();

  GtkWidget* w = view->widget_;
  KavelHalvaneView* self = view.get();
  g_signal_connect(w, "draw", G_CALLBACK(on_draw), self);
  g_signal_connect(w, "realize", G_CALLBACK(on_realize), self);
  g_signal_connect(w, "unrealize", G_CALLBACK(on_unrealize), self);
  g_signal_connect(w, "unmap", G_CALLBACK(on_unmap), self);
  g_signal_connect_after(w, "size-allocate", G_CALLBACK(on_size_allocate), self);
  g_signal_connect(w, "notify::scale-factor", G_CALLBACK(on_scale_changed), self);
  g_signal_connect(w, "focus-in-event", G_CALLBACK(on_focus_in), self);
  g_signal_connect(w, "focus-out-event", G_CALLBACK(on_focus_out), self);
  g_signal_connect(w, "key-press-event", G_CALLBACK(on_key_press), self);
  g_signal_connect(w, "key-release-event", G_CALLBACK(on_key_release), self);
  g_signal_connect(w, "button-press-event", G_CALLBACK(on_button_press), self);
  g_signal_connect(w, "button-release-event", G_CALLBACK(on_button_release), self);
  g_signal_connect(w, "motion-notify-event", G_CALLBACK(on_motion), self);
  g_signal_connect(w, "leave-notify-event", G_CALLBACK(on_leave), self);
  g_signal_connect(w, "scroll-event", G_CALLBACK(on_scroll), self);
  g_signal_connect(view->im_, "commit", G_CALLBACK(on_commit), self);
  g_signal_connect(view->im_, "preedit-changed", G_CALLBACK(on_preedit_changed), self);
  view->dpi_watch_ = std::make_unique<DisplayDpiWatch>(w, [self](double dpi) {
    if (self->surface_ != nullptr) halvane_surface_set_display_dpi(self->surface_, dpi);
  });

  view->attach(overlay);
  view->sync_surface_size();
  halvane_surface_set_occlusion(view->surface_, true);
  return view;
}

halvane_surface_t KavelHalvaneView::new_surface(halvane_app_t app, GtkWidget* placed, const char* working_directory) {
  halvane_gtk_view gtk_view{frames_.get(), &KavelHalvaneView::on_frame, &KavelHalvaneView::lend_frame};
  halvane_surface_options options = halvane_surface_config_new();
  options.platform = HALVANE_PLATFORM_GTK;
  options.view = &gtk_view;
  options.userdata = this;
  options.scale_factor = gtk_widget_get_scale_factor(placed);
  options.display_dpi = display_dpi(placed);
  options.working_directory = working_directory;
  options.context = HALVANE_SURFACE_CONTEXT_TAB;
  // An ended shell stays on screen until a key asks for the next one (the
  // bridge starts it in this view).
  options.wait_after_command = true;
  return halvane_surface_new(app, &options);
}

void KavelHalvaneView::use_surface() {
  {
    std::lock_guard lock(frames_->mutex);
    frames_->surface = surface_;
  }
  // A frame handed over before the store knew the surface was shown too.
  halvane_surface_display_tick(surface_);
}

bool KavelHalvaneView::shell_ended() {
  if (!typed_into_ && held_.empty()) {
    // A shell that cannot run would end again at every key.
    shell_ = Shell::ended_untouched;
    return false;
  }
  shell_ = Shell::ended;
  // Keys typed since the close start the next shell at once; later, as the
  // engine's call that told of the exit has returned.
  if (std::ranges::none_of(held_, &HeldKey::starts_shell)) return true;
  post_to_main_loop(
      [alive = liveness()] {
        const auto view = alive.lock();
        if (view && *view != nullptr) (*view)->ask_for_next_shell();
      },
      Post::later);
  return true;
}

void KavelHalvaneView::ask_for_next_shell() {
  if (shell_ != Shell::ended || next_shell_asked_) return;
  next_shell_asked_ = true;
  next_shell_wanted(this);
  next_shell_asked_ = false;
}

bool KavelHalvaneView::start_next_shell(const char* working_directory) {
  halvane_surface_t ended = surface_;
  // The ended surface draws no more: its picture stays until the next one's.
  if (ended != nullptr) halvane_surface_set_occlusion(ended, false);
  halvane_surface_t next = new_surface(engine_app(), widget_, working_directory);
  if (next == nullptr) {
    if (ended != nullptr) halvane_surface_set_occlusion(ended, surface_visible_);
    return false;
  }
  {
    std::lock_guard lock(frames_->mutex);
    frames_->surface = nullptr;
  }
  surface_ = nullptr;
  if (ended != nullptr) halvane_surface_free(ended);
  surface_ = next;
  use_surface();
  shell_ = Shell::running;
  typed_into_ = false;
  halvane_surface_set_occlusion(surface_, surface_visible_);
  halvane_surface_set_focus(surface_, gtk_widget_has_focus(widget_));
  // The new surface has been told no size: it takes the box's at once, not
  // after GTK's draw as a smaller box of the same surface would.
  surface_size_ = {};
  sync_surface_size();
  // What was typed since the close, in order.
  replaying_ = true;
  for (const HeldKey& key : std::exchange(held_, {})) send_to_surface(key);
  replaying_ = false;
  return true;
}

void KavelHalvaneView::send_to_surface(const HeldKey& key) {
  if (key.starts_shell()) typed_into_ = true;
  if (key.typed) {
    halvane_surface_key(surface_, typed_text_event(key.committed.c_str()));
    return;
  }
  std::string text;
  halvane_surface_key(surface_, key_event_of(key.facts, key.action,
                                             key.committed.empty() ? nullptr : key.committed.c_str(), text));
}

void KavelHalvaneView::hold_keys() {
  if (shell_ == Shell::running) shell_ = Shell::closing;
}

void KavelHalvaneView::deliver(HeldKey key) {
  if (shell_ == Shell::running) {
    send_to_surface(key);
    return;
  }
  if (shell_ == Shell::ended_untouched) return;  // only a new session follows it
  const bool starts = key.starts_shell();
  held_.push_back(std::move(key));
  if (shell_ == Shell::ended && starts) ask_for_next_shell();
}

KavelHalvaneView::~KavelHalvaneView() {
  cancel_hide();
  // Its unrealize, which would, is not heard from now on.
  cover_page(false);
  *self_ = nullptr;
  frames_->widget = nullptr;
  g_signal_handlers_disconnect_by_data(widget_, this);
  g_signal_handlers_disconnect_by_data(im_, this);
  {
    std::lock_guard lock(frames_->mutex);
    frames_->surface = nullptr;
  }
  // Joins the renderer thread: no frame arrives after this.
  if (surface_ != nullptr) halvane_surface_free(surface_);
  surface_ = nullptr;
  if (frames_->presenter) frames_->presenter->set_window(0);
  if (frames_->wayland) frames_->wayland->hide();
  remove_from_parent();
  gtk_im_context_set_client_window(im_, nullptr);
  g_object_unref(im_);
  g_object_set_data(G_OBJECT(widget_), kViewKey, nullptr);
  gtk_widget_destroy(widget_);
  g_object_unref(widget_);
}

void KavelHalvaneView::attach(GtkOverlay* overlay) {
  install_view_positions(overlay);
  gtk_overlay_add_overlay(overlay, widget_);  // above the other children
}

std::string KavelHalvaneView::last_frame_url() const {
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
  if (frames_->presenter) {
    if (!frames_->presenter->copy_picture(pixels, width, height)) return "";
  } else if (frames_->wayland) {
    if (!frames_->wayland->copy_picture(pixels, width, height)) return "";
  } else {
    std::lock_guard lock(frames_->mutex);
    if (frames_->stride != frames_->width * 4) return "";
    pixels = frames_->pixels;
    width = frames_->width;
    height = frames_->height;
  }
  return png_data_url(pixels, width, height);
}

void* KavelHalvaneView::parent() const { return gtk_widget_get_parent(widget_); }

void KavelHalvaneView::place(void* parent, const ViewFrame& frame) {
  if (gtk_widget_get_parent(widget_) != parent) {
    // Into another window: it shows again once that window's page has drawn.
    cancel_page_wait();
    cancel_hide();
    hide_view_widget(widget_);
    remove_from_parent();
    attach(GTK_OVERLAY(parent));
  } else {
    cut_to_smaller_box(frame);
  }
  frame_ = frame;
  request_size();
  gtk_widget_queue_resize(widget_);
}

void KavelHalvaneView::request_size() {
  const DevicePlace p = device_place(frame_, gtk_widget_get_scale_factor(widget_));
  gtk_widget_set_size_request(widget_, p.width, p.height);
}

void KavelHalvaneView::fit_to_box() {
  const int scale = gtk_widget_get_scale_factor(widget_);
  const DevicePlace p = device_place(frame_, scale);
  if (frames_->presenter) frames_->presenter->set_origin(uint32_t(p.left), uint32_t(p.top));
  // Beyond the box the page shows: the window is cut to it.
  if (p.left == 0 && p.top == 0 && p.box_width == p.width * scale && p.box_height == p.height * scale) {
    cut_window(nullptr);
  } else {
    cut_window(&p);
  }
}

void KavelHalvaneView::cut_to_smaller_box(const ViewFrame& next) {
  const int scale = gtk_widget_get_scale_factor(widget_);
  const DevicePlace now = device_place(frame_, scale), then = device_place(next, scale);
  if (then.box_width >= now.box_width && then.box_height >= now.box_height) return;
  // Where the next box lies in the window once moved, no larger than the
  // picture the window holds until then.
  DevicePlace box = then;
  box.box_width = std::min(then.box_width, now.box_width);
  box.box_height = std::min(then.box_height, now.box_height);
  cut_window(&box);
}

void KavelHalvaneView::cut_window(const DevicePlace* box) {
  GdkWindow* window = gtk_widget_get_window(widget_);
  if (!frames_->presenter || window == nullptr || !GDK_IS_X11_WINDOW(window) || !gdk_window_has_native(window)) return;
  // On GDK's own connection, so that it comes in order with GDK's moves.
  Display* display = gdk_x11_display_get_xdisplay(gdk_window_get_display(window));
  const Window xid = gdk_x11_window_get_xid(window);
  if (box == nullptr) {
    XShapeCombineMask(display, xid, ShapeBounding, 0, 0, 0 /* None */, ShapeSet);
    cut_ = {};
  } else {
    XRectangle rect{short(box->left), short(box->top), (unsigned short)(box->box_width),
                    (unsigned short)(box->box_height)};
    XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, &rect, 1, ShapeSet, YXBanded);
    cut_ = {false, rect.x, rect.y, rect.width, rect.height};
  }
}

namespace {
constexpr const char* kCoveringKey = "kavel-halvane-covering-views";
using CoveringViews = std::vector<KavelHalvaneView*>;

// The window GDK paints for what lies under `window`: its nearest native
// ancestor, where the invalidations of the page and the overlay end.
GdkWindow* native_under(GdkWindow* window) {
  for (GdkWindow* w = gdk_window_get_parent(window); w != nullptr; w = gdk_window_get_parent(w))
    if (gdk_window_has_native(w)) return w;
  return nullptr;
}
}  // namespace

void KavelHalvaneView::cover_page(bool covering) {
  if (covered_ != nullptr) {
    if (auto* views = static_cast<CoveringViews*>(g_object_get_data(G_OBJECT(covered_), kCoveringKey))) {
      std::erase(*views, this);
      if (views->empty()) {
        gdk_window_set_invalidate_handler(covered_, nullptr);
        g_object_set_data(G_OBJECT(covered_), kCoveringKey, nullptr);
      }
    }
    covered_ = nullptr;
  }
  GdkWindow* own = gtk_widget_get_window(widget_);
  GdkWindow* under = covering && own != nullptr ? native_under(own) : nullptr;
  if (under == nullptr) return;
  auto* views = static_cast<CoveringViews*>(g_object_get_data(G_OBJECT(under), kCoveringKey));
  if (views == nullptr) {
    views = new CoveringViews;
    g_object_set_data_full(G_OBJECT(under), kCoveringKey, views,
                           [](gpointer data) { delete static_cast<CoveringViews*>(data); });
    gdk_window_set_invalidate_handler(under, &KavelHalvaneView::on_page_invalidate);
  }
  views->push_back(this);
  covered_ = under;
}

void KavelHalvaneView::on_page_invalidate(GdkWindow* window, cairo_region_t* region) {
  if (const auto* views = static_cast<CoveringViews*>(g_object_get_data(G_OBJECT(window), kCoveringKey)))
    for (const KavelHalvaneView* view : *views) view->leave_out_box(window, region);
}

void KavelHalvaneView::leave_out_box(GdkWindow* under, cairo_region_t* region) const {
  GdkWindow* own = gtk_widget_get_window(widget_);
  if (own == nullptr || !gdk_window_is_viewable(own)) return;
  // Where the window lies in `under`, as GDK has last placed it.
  int x = 0, y = 0;
  GdkWindow* w = own;
  for (; w != nullptr && w != under; w = gdk_window_get_parent(w)) {
    int wx = 0, wy = 0;
    gdk_window_get_position(w, &wx, &wy);
    x += wx;
    y += wy;
  }
  if (w != under) return;
  // What it shows, in device pixels: all of it or its cut; of that, only the
  // widget pixels it covers whole.
  const int scale = gdk_window_get_scale_factor(own);
  int left = 0, top = 0, right = gdk_window_get_width(own) * scale, bottom = gdk_window_get_height(own) * scale;
  if (!cut_.whole) {
    left = std::max(left, cut_.left);
    top = std::max(top, cut_.top);
    right = std::min(right, cut_.left + cut_.width);
    bottom = std::min(bottom, cut_.top + cut_.height);
  }
  const int x0 = ceil_div(left, scale), y0 = ceil_div(top, scale);
  const cairo_rectangle_int_t shown{x + x0, y + y0, floor_div(right, scale) - x0, floor_div(bottom, scale) - y0};
  if (shown.width > 0 && shown.height > 0) cairo_region_subtract_rectangle(region, &shown);
}

void KavelHalvaneView::remove_from_parent() {
  if (GtkWidget* parent = gtk_widget_get_parent(widget_)) gtk_container_remove(GTK_CONTAINER(parent), widget_);
}

void KavelHalvaneView::set_hidden(bool hidden) {
  if (hidden) {
    cancel_page_wait();
    hide_after_page_draw();
    return;
  }
  // A hide on its way is called off: the view stays up.
  cancel_hide();
  // Shown already, or on its way up.
  if (gtk_widget_get_visible(widget_) || awaiting_page_) return;
  // The page has laid out its tab for the view but, on Wayland, may take
  // long to draw it (on X11 its picture is there by the time the view's
  // window maps).
  if (frames_->wayland) {
    wait_for_page();
    return;
  }
  gtk_widget_show(widget_);
}

void KavelHalvaneView::hide_after_page_draw() {
  if (!gtk_widget_get_visible(widget_) || hiding_) return;
  // Keys typed from now on are the page's, even before the view goes, and
  // so are clicks: what covers the view in the page (a menu) is there now.
  give_focus_to_page(widget_);
  hiding_ = true;
  // The web view draws what its process last handed it, which may still
  // lack the frame the page just drew in the box (on a loaded machine, on
  // X11 as on Wayland): first a frame the page draws from now on, shown,
  // then the web view's draw of it.
  auto shown = [alive = liveness(), wait = ++hide_waits_] {
    const auto view = alive.lock();
    if (view && *view != nullptr && (*view)->hide_waits_ == wait) (*view)->hide_after_web_view_draw();
  };
  after_next_page_frame(gtk_widget_get_parent(widget_), gtk_widget_get_scale_factor(widget_), std::move(shown));
}

void KavelHalvaneView::hide_after_web_view_draw() {
  pending_hide_ = AfterNextDraw::start(page_under(widget_), [this] { end_hide(); });
  if (!pending_hide_) end_hide();  // nothing draws the page now
}

void KavelHalvaneView::end_hide() {
  // A press the page has been given ends there: its release must find the
  // view still passing events on, or the page never sees a click.
  if (page_pressed_) {
    end_hide_on_release_ = true;
    return;
  }
  cancel_hide();
  // A wait for the page begun meanwhile (a new scale) must not show it again.
  cancel_page_wait();
  hide_view_widget(widget_);
}

void KavelHalvaneView::cancel_hide() {
  // A page wait's answer finds a newer number and does nothing.
  ++hide_waits_;
  hiding_ = false;
  page_pressed_ = false;
  end_hide_on_release_ = false;
  pending_hide_.reset();
}

bool KavelHalvaneView::pass_to_page(GdkEvent* event) {
  if (!hiding_) return false;
  GtkWidget* page = page_under(widget_);
  GdkWindow* window = page != nullptr ? gtk_widget_get_window(page) : nullptr;
  int dx = 0, dy = 0;
  if (window == nullptr || !gtk_widget_translate_coordinates(widget_, page, 0, 0, &dx, &dy)) return true;
  // The same event at the same place of the screen, the web view's.
  GdkEvent* moved = gdk_event_copy(event);
  g_object_unref(moved->any.window);
  moved->any.window = GDK_WINDOW(g_object_ref(window));
  double* x = nullptr;
  double* y = nullptr;
  switch (moved->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE: x = &moved->button.x, y = &moved->button.y; break;
    case GDK_MOTION_NOTIFY: x = &moved->motion.x, y = &moved->motion.y; break;
    case GDK_SCROLL: x = &moved->scroll.x, y = &moved->scroll.y; break;
    default: break;
  }
  if (x != nullptr) {
    *x += dx;
    *y += dy;
    gtk_widget_event(page, moved);
  }
  gdk_event_free(moved);
  if (event->type == GDK_BUTTON_PRESS) page_pressed_ = true;
  if (event->type == GDK_BUTTON_RELEASE) {
    page_pressed_ = false;
    if (end_hide_on_release_) end_hide();
  }
  return true;
}

void KavelHalvaneView::set_surface_focus(bool focused) {
  if (surface_ != nullptr) halvane_surface_set_focus(surface_, focused);
}

void KavelHalvaneView::set_surface_visible(bool visible) {
  if (surface_ == nullptr || visible == surface_visible_) return;
  surface_visible_ = visible;
  if (!visible) {
    hidden_screen_ = screen_text(surface_);
  } else if (frames_->presenter && screen_text(surface_) != hidden_screen_) {
    // Hidden, the engine drew nothing: the presenter's picture is older than
    // the screen until the frame that showing again brings, and an expose
    // of the window shown again must not put it up before.
    frames_->presenter->hold();
  }
  halvane_surface_set_occlusion(surface_, visible);
}

void KavelHalvaneView::sync_surface_size() {
  if (surface_ == nullptr) return;
  GtkWidget* top = gtk_widget_get_toplevel(widget_);
  if (top == nullptr || !gtk_widget_is_toplevel(top)) return;  // not in a window yet
  ++size_waits_;
  // The engine draws the frame of a new size within the call, on this
  // thread, which holds GTK's layout and the page's draw of what the view
  // gives back. A smaller box on X11 needs no new frame first: the window,
  // cut to the box, shows the picture it has until then. So the surface
  // takes that size after GTK has laid out and drawn (its redraw comes
  // first on the loop). A larger box needs the frame before the window
  // grows, or the new part shows no picture.
  const auto size = surface_size_for_frame();
  if (frames_->presenter && gtk_widget_get_mapped(widget_) && size != surface_size_ &&
      size.first <= surface_size_.first && size.second <= surface_size_.second) {
    post_to_main_loop(
        [alive = liveness(), wait = size_waits_] {
          const auto view = alive.lock();
          if (view && *view != nullptr && (*view)->size_waits_ == wait) (*view)->apply_surface_size();
        },
        Post::when_idle);
    return;
  }
  apply_surface_size();
}

void KavelHalvaneView::apply_surface_size() {
  if (surface_ == nullptr) return;
  int scale = gtk_widget_get_scale_factor(widget_);
  halvane_surface_set_content_scale(surface_, scale, scale);
  surface_size_ = surface_size_for_frame();
  halvane_surface_set_size(surface_, surface_size_.first, surface_size_.second);
  halvane_surface_refresh(surface_);
}

std::pair<uint32_t, uint32_t> KavelHalvaneView::surface_size_for_frame() const {
  // The picture is the box's device pixels, whatever the widget's rounding.
  const DevicePlace p = device_place(frame_, gtk_widget_get_scale_factor(widget_));
  return {clamp_pixels(p.box_width), clamp_pixels(p.box_height)};
}

void KavelHalvaneView::take_keyboard_focus() { gtk_widget_grab_focus(widget_); }

void KavelHalvaneView::hang_up() {
  hold_keys();
  if (surface_ != nullptr) halvane_surface_hang_up(surface_);
}

void KavelHalvaneView::unmark_text() {
  marked_text_.clear();
  if (surface_ != nullptr) halvane_surface_preedit(surface_, "", 0);
}

void KavelHalvaneView::update_input_method_spot() {
  if (surface_ == nullptr) return;
  double x = 0, y = 0, width = 0, height = 0;
  halvane_surface_ime_point(surface_, &x, &y, &width, &height);
  height = std::max(height, kMinSpotHeight);
  // The spot covers the cursor row and ends at its bottom: candidates go below.
  GdkRectangle spot{int(x), int(y - height), int(width), int(height)};
  gtk_im_context_set_cursor_location(im_, &spot);
}

// Renderer thread: the presenter's picture, so that the rows need no copy.
uint8_t* KavelHalvaneView::lend_frame(void* userdata, uint32_t width, uint32_t height, uint32_t top, uint32_t rows,
                                      uintptr_t* stride) {
  auto* store = static_cast<FrameStore*>(userdata);
  if (store->presenter) return store->presenter->lend(width, height, top, rows, *stride);
  if (store->wayland) return store->wayland->lend(width, height, top, rows, *stride);
  return nullptr;
}

// Renderer thread.
void KavelHalvaneView::on_frame(void* userdata, const halvane_frame* frame) {
  auto* store = static_cast<FrameStore*>(userdata);
  if (store->presenter) {
    store->presenter->present(*frame);
    // On screen now: the renderer may draw the next one.
    std::lock_guard lock(store->mutex);
    if (store->surface != nullptr) halvane_surface_display_tick(store->surface);
    return;
  }
  if (store->wayland) {
    // Otherwise the compositor's answer asks for the next frame.
    if (store->wayland->present(*frame)) return;
    std::lock_guard lock(store->mutex);
    if (store->surface != nullptr) halvane_surface_display_tick(store->surface);
    return;
  }
  bool queue = false;
  {
    std::lock_guard lock(store->mutex);
    if (store->width != frame->width || store->height != frame->height) {
      store->width = frame->width;
      store->height = frame->height;
      store->stride = frame->width * 4;
      store->pixels.assign(size_t(store->stride) * frame->height, 0);
    }
    halvane_frame_copy_rows(frame, store->pixels.data(), store->stride);
    if (store->changed_top >= store->changed_bottom) {
      store->changed_top = frame->top;
      store->changed_bottom = frame->top + frame->rows;
    } else {
      store->changed_top = std::min(store->changed_top, frame->top);
      store->changed_bottom = std::max(store->changed_bottom, frame->top + frame->rows);
    }
    ++store->count;
    queue = !std::exchange(store->redraw_queued, true);
  }
  if (!queue) return;
  post_to_main_loop(
      [s = store->shared_from_this()] {
        uint32_t top = 0, bottom = 0;
        {
          std::lock_guard lock(s->mutex);
          s->redraw_queued = false;
          top = std::exchange(s->changed_top, 0);
          bottom = std::exchange(s->changed_bottom, 0);
        }
        if (s->widget == nullptr || top >= bottom) return;
        // Only the changed rows are painted again.
        const int scale = gtk_widget_get_scale_factor(s->widget);
        const int y = int(top) / scale, end = (int(bottom) + scale - 1) / scale;
        gtk_widget_queue_draw_area(s->widget, 0, y, gtk_widget_get_allocated_width(s->widget), end - y);
      },
      Post::later);
}

gboolean KavelHalvaneView::on_draw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  auto* view = static_cast<KavelHalvaneView*>(self);
  // The presenter paints the window; its exposes never reach GTK (on_x_event).
  if (view->frames_->presenter) return TRUE;
  if (view->frames_->wayland) {
    // The window is being painted: the frames' place goes with it.
    if (!view->awaiting_page_) view->place_wayland_frames();
    return TRUE;
  }
  paint_frame(widget, cr, *view->frames_);
  // The frame is on screen: the renderer may draw the next one.
  if (view->surface_ != nullptr) halvane_surface_display_tick(view->surface_);
  return TRUE;
}

void KavelHalvaneView::paint_frame(GtkWidget* widget, cairo_t* cr, FrameStore& store) {
  std::lock_guard lock(store.mutex);
  if (store.pixels.empty() || store.stride < store.width * 4 || store.stride % 4 != 0) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    return;
  }
  cairo_surface_t* image = cairo_image_surface_create_for_data(store.pixels.data(), CAIRO_FORMAT_ARGB32,
                                                               int(store.width), int(store.height),
                                                               int(store.stride));
  int scale = gtk_widget_get_scale_factor(widget);
  cairo_surface_set_device_scale(image, scale, scale);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_surface_destroy(image);
}

void KavelHalvaneView::on_realize(GtkWidget* widget, gpointer self) {
  auto* view = static_cast<KavelHalvaneView*>(self);
  GdkWindow* window = gtk_widget_get_window(widget);
  gtk_im_context_set_client_window(view->im_, window);
  // The presenter needs a window of the X server's own to draw into.
  if (view->frames_->presenter && GDK_IS_X11_WINDOW(window) && gdk_window_ensure_native(window)) {
    // The presenter's own connection sees the window once GDK's has made it.
    gdk_display_sync(gdk_window_get_display(window));
    view->frames_->presenter->set_window(uint32_t(gdk_x11_window_get_xid(window)));
    gdk_window_add_filter(window, &KavelHalvaneView::on_x_event, view->frames_.get());
    view->cover_page(true);
  }
  view->fit_to_box();
  view->sync_surface_size();
}

void KavelHalvaneView::on_size_allocate(GtkWidget*, GdkRectangle*, gpointer self) {
  static_cast<KavelHalvaneView*>(self)->fit_to_box();
}

GdkFilterReturn KavelHalvaneView::on_x_event(GdkXEvent* native, GdkEvent*, gpointer frames) {
  const auto* event = static_cast<const XEvent*>(native);
  if (event->type != Expose) return GDK_FILTER_CONTINUE;
  // The window lost pixels (mapped, uncovered, its shape grown): the picture
  // goes up again now, a frame may never come. GTK is not told: it would
  // clear the window, and does not always draw the widget after.
  if (event->xexpose.count == 0) static_cast<FrameStore*>(frames)->presenter->repaint();
  return GDK_FILTER_REMOVE;
}

void KavelHalvaneView::on_unrealize(GtkWidget* widget, gpointer self) {
  auto* view = static_cast<KavelHalvaneView*>(self);
  view->cover_page(false);
  view->cut_ = {};  // the next window starts whole
  if (view->frames_->presenter) {
    gdk_window_remove_filter(gtk_widget_get_window(widget), &KavelHalvaneView::on_x_event, view->frames_.get());
    view->frames_->presenter->set_window(0);
  }
  if (view->frames_->wayland) view->frames_->wayland->hide();
  gtk_im_context_set_client_window(view->im_, nullptr);
}

void KavelHalvaneView::on_unmap(GtkWidget*, gpointer self) {
  auto* view = static_cast<KavelHalvaneView*>(self);
  if (view->frames_->wayland) view->frames_->wayland->hide();
}

void KavelHalvaneView::place_wayland_frames() {
  GdkWindow* window = gtk_widget_get_window(widget_);
  if (window == nullptr || !GDK_IS_WAYLAND_WINDOW(window)) return;
  GdkWindow* top = gdk_window_get_toplevel(window);
  // The toplevel's surface starts where its window does, shadow included.
  int x = 0, y = 0;
  for (GdkWindow* w = window; w != nullptr && w != top; w = gdk_window_get_parent(w)) {
    int wx = 0, wy = 0;
    gdk_window_get_position(w, &wx, &wy);
    x += wx;
    y += wy;
  }
  const int scale = gtk_widget_get_scale_factor(widget_);
  const DevicePlace p = device_place(frame_, scale);
  frames_->wayland->show(gdk_wayland_window_get_wl_surface(top), {x, y, scale, uint32_t(p.width * scale),
                                                                  uint32_t(p.height * scale), uint32_t(p.left),
                                                                  uint32_t(p.top)});
}

void KavelHalvaneView::wait_for_page() {
  cancel_page_wait();
  awaiting_page_ = true;
  frames_->wayland->hide();
  const uint64_t wait = page_waits_;
  // On a later turn: the web view hears of a new scale in the same signal.
  post_to_main_loop(
      [alive = liveness(), wait] {
        const auto view = alive.lock();
        if (!view || *view == nullptr || (*view)->page_waits_ != wait) return;
        after_next_page_frame(gtk_widget_get_parent((*view)->widget_), gtk_widget_get_scale_factor((*view)->widget_),
                              [alive, wait] {
          const auto shown = alive.lock();
          if (shown && *shown != nullptr && (*shown)->page_waits_ == wait) (*shown)->end_page_wait();
        });
      },
      Post::later);
}

void KavelHalvaneView::end_page_wait() {
  awaiting_page_ = false;
  ++page_waits_;
  // The surface takes the new size now, unless a placement did meanwhile; a
  // picture of the old size stays off until the first frame of the new one.
  if (surface_size_for_frame() != surface_size_) frames_->wayland->hold();
  sync_surface_size();
  // Placed by the next draw, where the widget's place is settled. That draw
  // paints the whole page again: after a new size the window's buffer may
  // still hold, under the box, parts of the empty picture the web view showed
  // meanwhile, and they would show when the view goes.
  if (gtk_widget_get_visible(widget_))
    gtk_widget_queue_draw(gtk_widget_get_parent(widget_));
  else
    gtk_widget_show(widget_);
}

void KavelHalvaneView::cancel_page_wait() {
  // The wait's answer finds a newer number and does nothing.
  ++page_waits_;
  awaiting_page_ = false;
}

void KavelHalvaneView::on_scale_changed(GObject*, GParamSpec*, gpointer self) {
  auto* view = static_cast<KavelHalvaneView*>(self);
  view->request_size();
  gtk_widget_queue_resize(view->widget_);
  // On Wayland the page's picture takes the new scale later, on its own
  // time: the view keeps off it until then, and its surface with it. A wait
  // pending is for the old scale's frame, which the page no longer draws.
  if (view->frames_->wayland && (gtk_widget_get_mapped(view->widget_) || view->awaiting_page_)) {
    view->wait_for_page();
    return;
  }
  view->sync_surface_size();
}

gboolean KavelHalvaneView::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self) {
  auto* view = static_cast<KavelHalvaneView*>(self);
  view->set_surface_focus(true);
  gtk_im_context_focus_in(view->im_);
  return FALSE;
}

gboolean KavelHalvaneView::on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self) {
  auto* view = static_cast<KavelHalvaneView*>(self);
  view->set_surface_focus(false);
  gtk_im_context_focus_out(view->im_);
  return FALSE;
}

void KavelHalvaneView::send_key(GdkEventKey* event, uint32_t action, const char* committed) {
  HeldKey key;
  key.facts.keyval = event->keyval;
  key.facts.state = event->state;
  key.facts.hardware_keycode = event->hardware_keycode;
  // The key's character without modifiers, in the current layout.
  gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(gdk_window_get_display(event->window)),
                                      event->hardware_keycode, GdkModifierType(0), event->group,
                                      &key.facts.base_keyval, nullptr, nullptr, nullptr);
  key.action = action;
  key.committed = committed != nullptr ? committed : "";
  key.modifier = event->is_modifier != 0;
  deliver(std::move(key));
}

gboolean KavelHalvaneView::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* view = static_cast<KavelHalvaneView*>(self);
  if (view->surface_ == nullptr) return FALSE;
  // The input method first. What it commits now is the text of this key and
  // goes with it, through the bindings and the key encoder.
  view->key_in_flight_ = true;
  view->committed_during_key_.clear();
  bool taken = gtk_im_context_filter_keypress(view->im_, event);
  view->key_in_flight_ = false;
  uint32_t action = view->last_pressed_keycode_ == event->hardware_keycode ? HALVANE_ACTION_REPEAT
                                                                           : HALVANE_ACTION_PRESS;
  view->last_pressed_keycode_ = event->hardware_keycode;
  if (!view->committed_during_key_.empty()) {
    view->send_key(event, action, view->committed_during_key_.c_str());
  } else if (!taken && view->marked_text_.empty()) {
    view->send_key(event, action, nullptr);
  }
  // Otherwise the key belongs to the input method's composition.
  view->update_input_method_spot();
  return TRUE;  // every key is the terminal's (Tab does not move the focus)
}

gboolean KavelHalvaneView::on_key_release(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* view = static_cast<KavelHalvaneView*>(self);
  if (view->surface_ == nullptr) return FALSE;
  gtk_im_context_filter_keypress(view->im_, event);
  if (view->last_pressed_keycode_ == event->hardware_keycode) view->last_pressed_keycode_ = 0;
  // Releases go out also for keys whose press belonged to a composition.
  view->send_key(event, HALVANE_ACTION_RELEASE, nullptr);
  return TRUE;
}

gboolean KavelHalvaneView::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* view = static_cast<KavelHalvaneView*>(self);
  if (view->pass_to_page(reinterpret_cast<GdkEvent*>(event))) return TRUE;
  if (view->surface_ == nullptr || event->type != GDK_BUTTON_PRESS) return TRUE;  // the engine counts clicks
  int32_t mods = int32_t(mods_of(event->state));
  halvane_surface_mouse_pos(view->surface_, event->x, event->y, mods);
  gtk_widget_grab_focus(view->widget_);  // a click focuses the terminal
  halvane_surface_mouse_button(view->surface_, HALVANE_MOUSE_PRESS, engine_button(event->button), mods);
  return TRUE;
}

gboolean KavelHalvaneView::on_button_release(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* view = static_cast<KavelHalvaneView*>(self);
  if (view->pass_to_page(reinterpret_cast<GdkEvent*>(event))) return TRUE;
  if (view->surface_ == nullptr) return TRUE;
  halvane_surface_mouse_button(view->surface_, HALVANE_MOUSE_RELEASE, engine_button(event->button),
                               int32_t(mods_of(event->state)));
  return TRUE;
}

gboolean KavelHalvaneView::on_motion(GtkWidget*, GdkEventMotion* event, gpointer self) {
  auto* view = static_cast<KavelHalvaneView*>(self);
  if (view->pass_to_page(reinterpret_cast<GdkEvent*>(event))) return TRUE;
  if (view->surface_ != nullptr)
    halvane_surface_mouse_pos(view->surface_, event->x, event->y, int32_t(mods_of(event->state)));
  return TRUE;
}

gboolean KavelHalvaneView::on_leave(GtkWidget*, GdkEventCrossing* event, gpointer self) {
  auto* view = static_cast<KavelHalvaneView*>(self);
  if (view->surface_ != nullptr) halvane_surface_mouse_pos(view->surface_, -1, -1, int32_t(mods_of(event->state)));
  return FALSE;
}

gboolean KavelHalvaneView::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
  auto* view = static_cast<KavelHalvaneView*>(self);
  if (view->pass_to_page(reinterpret_cast<GdkEvent*>(event))) return TRUE;
  if (view->surface_ == nullptr) return TRUE;
  const ScrollDelta step = wheel_step(event->direction);
  double x = step.x, y = step.y;
  int32_t precise = 0;
  if (event->direction == GDK_SCROLL_SMOOTH) {
    double dx = 0, dy = 0;
    gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
    GdkDevice* device = gdk_event_get_source_device(reinterpret_cast<GdkEvent*>(event));
    GdkInputSource source = device != nullptr ? gdk_device_get_source(device) : GDK_SOURCE_MOUSE;
    if (source == GDK_SOURCE_TOUCHPAD || source == GDK_SOURCE_TRACKPOINT) {
      // Touchpads move by fractions of a wheel step: about ten pixels each.
      precise = 1;
      dx *= 10;
      dy *= 10;
    }
    x = -dx;
    y = -dy;
  }
  halvane_surface_mouse_scroll(view->surface_, x, y, precise);
  return TRUE;
}

void KavelHalvaneView::on_commit(GtkIMContext*, const char* text, gpointer self) {
  auto* view = static_cast<KavelHalvaneView*>(self);
  if (view->surface_ == nullptr || text == nullptr || *text == '\0') return;
  view->unmark_text();
  if (view->key_in_flight_) {
    view->committed_during_key_ += text;
    return;
  }
  // A composition ended with no key of ours in flight: typed text, not a paste.
  HeldKey typed;
  typed.typed = true;
  typed.committed = text;
  view->deliver(std::move(typed));
}

void KavelHalvaneView::on_preedit_changed(GtkIMContext* im, gpointer self) {
  auto* view = static_cast<KavelHalvaneView*>(self);
  if (view->surface_ == nullptr) return;
  gchar* text = nullptr;
  gtk_im_context_get_preedit_string(im, &text, nullptr, nullptr);
  view->marked_text_ = text != nullptr ? text : "";
  g_free(text);
  halvane_surface_preedit(view->surface_, view->marked_text_.data(), view->marked_text_.size());
  view->update_input_method_spot();
}

}  // namespace kavel::host
