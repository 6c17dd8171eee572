/*
 * Asks the desktop portal over D-Bus for the launcher's global shortcuts, step by step on the main
 * loop. A version query proves the interface is there, a session is created, the key signals are
 * subscribed to, and the shortcuts are bound. Each step starts from the previous one's reply or
 * Response signal, so the steps share one response subscription, one pending handler and one
 * timer. Results land in shortcuts_ and go out through changed_, while a press calls on_press_.
 * Callbacks hold a bare pointer to the object, so destruction has to silence them all.
 */
#include "framework/desktop/portal_shortcuts.h"

#include <cctype>
#include <cstdio>

#include "commands/tray/accelerator.h"

namespace kavel::desktop {

namespace {

using State = LauncherShortcut::State;

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
// Ends the message of each failure, after "; ", so the user is still left with a way to the
// launcher.
constexpr const char* kOwnKey = "bind a key of your own to `dovrin --launcher` in the desktop's keyboard settings";

std::string no_portal(const std::string& why) {
  return "this desktop offers no global shortcuts to applications (" + why + "); " + kOwnKey;
}

// Whole seconds, rounded down, or milliseconds below one second: 10000 ms gives "10 s", 300 ms
// gives "300 ms".
std::string seconds(std::chrono::milliseconds wait) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
  return whole >= 1 ? std::to_string(whole) + " s" : std::to_string(wait.count()) + " ms";
}

// A portal request's object path is made of the caller's unique bus name and
// a token of its choosing: known before the call, so the answer cannot be missed.
std::string request_path(GDBusConnection* bus, const std::string& token) {
  // For the bus name ":1.42" and the token "dovrin1" the path ends in "/request/1_42/dovrin1".
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// Takes a string or an object path, so a session handle sent as either is read. Null and other
// types give "", which on_session treats as no session.
std::string text_of(GVariant* value) {
  if (value == nullptr) return "";
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
    return g_variant_get_string(value, nullptr);
  return "";
}

}  // namespace

// Lower-cases letters and digits and turns each run of other characters into one dash: "Alt+Space"
// gives "launcher-alt-space". The prefix keeps id.back() valid from the first character. The id is
// computed again to match the portal's answers, so it must depend on the shortcut's text alone.
std::string portal_shortcut_id(const std::string& shortcut) {
  std::string id = "launcher-";
  for (char c : shortcut) {
    if (std::isalnum(static_cast<unsigned char>(c))) id += char(std::tolower(static_cast<unsigned char>(c)));
    else if (id.back() != '-') id += '-';
  }
  return id;
}

std::unique_ptr<PortalShortcuts> PortalShortcuts::start(std::vector<LauncherShortcut> shortcuts, Changed changed,
                                                        const std::function<void()>* on_press, PortalWaits waits) {
  std::unique_ptr<PortalShortcuts> portal(
      new PortalShortcuts(std::move(shortcuts), std::move(changed), on_press, waits));
  GError* error = nullptr;
  portal->bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (portal->bus_ == nullptr) {
    // Here `changed` runs before start has returned, so it must not rely on the caller already
    // holding the object.
    portal->fail(State::unavailable, no_portal(std::string("no session bus: ") + error->message));
    g_error_free(error);
    return portal;
  }
  // The interface's version property says whether the desktop's portal has it
  // (the portal itself is started by the bus when it is installed).
  g_dbus_connection_call(
      portal->bus_, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kInterface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      int(waits.answer.count()), portal->cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply == nullptr) {
          // A cancelled call means the destructor has run, so `data` may no longer be touched. The
          // other callback keeps the same rule.
          if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_dbus_error_strip_remote_error(error);
            static_cast<PortalShortcuts*>(data)->fail(
                State::unavailable, no_portal(std::string("no GlobalShortcuts portal: ") + error->message));
          }
          g_error_free(error);
          return;
        }
        // The version number itself is not read: any reply shows that the interface exists.
        g_variant_unref(reply);
        static_cast<PortalShortcuts*>(data)->create_session();
      },
      portal.get());
  return portal;
}

PortalShortcuts::PortalShortcuts(std::vector<LauncherShortcut> shortcuts, Changed changed,
                                 const std::function<void()>* on_press, PortalWaits waits)
    : shortcuts_(std::move(shortcuts)),
      changed_(std::move(changed)),
      on_press_(on_press),
      cancellable_(g_cancellable_new()),
      waits_(waits) {}

// The timer, the pending calls and the signal subscriptions all carry `this`, so each is stopped
// here. Cancelled calls still run their callbacks later, but those return without using the
// object. bus_ is null when there was no session bus.
PortalShortcuts::~PortalShortcuts() {
  stop_timer();
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (bus_ != nullptr) {
    if (response_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, response_subscription_);
    for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_, id);
    g_object_unref(bus_);
  }
}

// Registered, taken and unavailable shortcuts keep their state, so the first failure's message
// stands and a later one, such as a timeout after a refused call, changes nothing.
void PortalShortcuts::fail(State status, const std::string& why) {
  for (auto& s : shortcuts_) {
    if (s.status != State::waiting && s.status != State::unconfirmed) continue;
    s.status = status;
    s.problem = why;
    changed_(s);
  }
}

void PortalShortcuts::stop_timer() {
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
}

void PortalShortcuts::after(std::chrono::milliseconds wait, void (PortalShortcuts::*then)()) {
  // There is one timer for all steps: a new wait replaces the one before.
  stop_timer();
  on_timer_ = then;
  timer_ = g_timeout_add(
      guint(wait.count()),
      [](gpointer data) -> gboolean {
        auto* self = static_cast<PortalShortcuts*>(data);
        // Cleared before the handler runs, because the source ends with this call. A handler that
        // called after() would otherwise remove the source now running, and clearing afterwards
        // would lose the new timer's id.
        self->timer_ = 0;
        (self->*self->on_timer_)();
        return G_SOURCE_REMOVE;
      },
      this);
}

// Nothing came of the session: it will not come.
void PortalShortcuts::answer_lost() {
  // Without this a late Response would still reach on_session and go on to bind shortcuts already
  // reported as unavailable.
  if (response_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, response_subscription_);
  response_subscription_ = 0;
  fail(State::unavailable, no_portal("the desktop portal did not answer in " + seconds(waits_.answer)));
}

// The desktop may still give a key later (its answer, ShortcutsChanged).
void PortalShortcuts::confirmation_lost() {
  // The response subscription stays, unlike in answer_lost, so a late answer to the binding can
  // still register a shortcut. Those registered meanwhile are left alone.
  for (auto& s : shortcuts_) {
    if (s.status != State::waiting) continue;
    s.status = State::unconfirmed;
    s.problem = "the desktop did not confirm it in " + seconds(waits_.confirm) + "; " + kOwnKey;
    changed_(s);
  }
}

void PortalShortcuts::request(const char* method, GVariant* parameters_without_options, GVariantBuilder* options,
                              void (PortalShortcuts::*on_response)(guint32, GVariant*)) {
  // The counter gives each request a path of its own ("dovrin1", then "dovrin2"), so the answer to
  // an earlier request cannot be taken for this one's.
  const std::string token = "dovrin" + std::to_string(++next_token_);
  g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  const std::string path = request_path(bus_, token);
  // Only one request is awaited at a time: a new one drops the subscription and handler of the
  // last.
  if (response_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, response_subscription_);
  on_response_ = on_response;
  response_subscription_ =
      g_dbus_connection_signal_subscribe(bus_, kPortal, "org.freedesktop.portal.Request", "Response", path.c_str(),
                                         nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
  // The method's own arguments, then its options.
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE_TUPLE);
  // The arguments are unpacked so that the options can follow them in one flat tuple:
  // "(oa(sa{sv})s)" becomes "(oa(sa{sv})sa{sv})", and null becomes "(a{sv})".
  if (parameters_without_options != nullptr) {
    GVariantIter iter;
    g_variant_iter_init(&iter, parameters_without_options);
    while (GVariant* child = g_variant_iter_next_value(&iter)) {
      g_variant_builder_add_value(&all, child);
      g_variant_unref(child);
    }
    // Callers pass a fresh floating tuple. Sinking and then releasing it frees it here, so they
    // must not use it again.
    g_variant_unref(g_variant_ref_sink(parameters_without_options));
  }
  g_variant_builder_add_value(&all, g_variant_builder_end(options));
  g_dbus_connection_call(
      bus_, kPortal, kPortalPath, kInterface, method, g_variant_builder_end(&all), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, int(waits_.answer.count()), cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply == nullptr) {
          if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_dbus_error_strip_remote_error(error);
            static_cast<PortalShortcuts*>(data)->fail(
                State::unavailable, std::string("the desktop portal refused: ") + error->message + "; " + kOwnKey);
          }
          g_error_free(error);
          return;
        }
        // A reply ends only the method call; the outcome comes with the Response signal.
        g_variant_unref(reply);
      },
      this);
}

void PortalShortcuts::create_session() {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string("dovrin"));
  request("CreateSession", nullptr, &options, &PortalShortcuts::on_session);
  // The call's own timeout covers a missing reply. This timer covers a reply that no Response
  // follows.
  after(waits_.answer, &PortalShortcuts::answer_lost);
}

void PortalShortcuts::on_session(guint32 code, GVariant* results) {
  stop_timer();
  // A code other than 0 leaves the handle null, so a refusal and an answer without a usable handle
  // end in the same failure below.
  GVariant* handle = code == 0 ? g_variant_lookup_value(results, "session_handle", nullptr) : nullptr;
  session_ = text_of(handle);
  if (handle != nullptr) g_variant_unref(handle);
  if (session_.empty()) {
    fail(State::unavailable,
         "the desktop portal gave no shortcut session (response " + std::to_string(code) + "); " + kOwnKey);
    return;
  }
  // The session is the signals' first argument, an object path, which a
  // match rule's arg0 does not compare: on_signal does.
  for (const char* signal : {"Activated", "ShortcutsChanged"})
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(bus_, kPortal, kInterface, signal, kPortalPath, nullptr,
                                                                G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr));
  bind_shortcuts();
}

void PortalShortcuts::bind_shortcuts() {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  for (const auto& s : shortcuts_) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string("Show the Dovrin launcher"));
    // The trigger is only a preference, and a shortcut that has no portal form is offered without
    // one. "Alt+Space" goes out as "ALT+space".
    if (auto trigger = portal_trigger(s.shortcut))
      g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(trigger->c_str()));
    g_variant_builder_add(&list, "(sa{sv})", portal_shortcut_id(s.shortcut).c_str(), &properties);
  }
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  request("BindShortcuts", g_variant_new("(oa(sa{sv})s)", session_.c_str(), &list, ""), &options,
          &PortalShortcuts::on_bound);
  after(waits_.confirm, &PortalShortcuts::confirmation_lost);
}

void PortalShortcuts::on_bound(guint32 code, GVariant* results) {
  // Code 1 is the user's own cancelling and leaves the shortcuts unconfirmed; other failures make
  // them unavailable. The confirm timer is not stopped on any path, since shortcuts without a key
  // still need it.
  if (code == 1) {
    fail(State::unconfirmed, std::string("the desktop's dialog was cancelled; ") + kOwnKey);
    return;
  }
  GVariant* bound = code == 0 ? g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")) : nullptr;
  if (bound == nullptr) {
    fail(State::unavailable,
         "the desktop portal bound no shortcut (response " + std::to_string(code) + "); " + kOwnKey);
    return;
  }
  take_bound(bound);
  g_variant_unref(bound);
  // KDE Plasma answers at once with the shortcuts that already have a key,
  // and opens its shortcut settings for the user to give the others one;
  // they arrive later (ShortcutsChanged).
  for (auto& s : shortcuts_) {
    // The status stays waiting and only the message changes, so confirmation_lost still turns it
    // into unconfirmed if no key comes in time.
    if (s.status != State::waiting) continue;
    s.problem = "the desktop has given it no key yet: choose one in the desktop's shortcut settings";
    changed_(s);
  }
}

// Each bound shortcut is registered, under the key the desktop names.
void PortalShortcuts::take_bound(GVariant* bound) {
  // Serves both the binding's answer and ShortcutsChanged. Shortcuts missing from the list are not
  // touched, which is how on_bound finds those still waiting, and unknown ids are skipped.
  GVariantIter iter;
  g_variant_iter_init(&iter, bound);
  const char* id = nullptr;
  GVariant* properties = nullptr;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
    const char* trigger = nullptr;
    // `trigger` points into `properties`, so the label must be copied before the unref below. A
    // missing or empty description leaves the old label.
    g_variant_lookup(properties, "trigger_description", "&s", &trigger);
    for (auto& s : shortcuts_) {
      if (portal_shortcut_id(s.shortcut) != id) continue;
      s.status = State::registered;
      s.problem.clear();
      if (trigger != nullptr && *trigger != '\0') s.label = trigger;
      changed_(s);
    }
    g_variant_unref(properties);
  }
}

void PortalShortcuts::on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                GVariant* parameters, gpointer data) {
  auto* self = static_cast<PortalShortcuts*>(data);
  const std::string name = signal;
  // The type is checked before unpacking, since g_variant_get needs a matching format. Signals of
  // another shape are ignored.
  if (name == "Response" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
    guint32 code = 0;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &code, &results);
    // The handler is copied and the subscription dropped first, because on_session starts the next
    // request, which sets both anew. Clearing them afterwards would cut off the answer to
    // BindShortcuts.
    auto handler = self->on_response_;
    g_dbus_connection_signal_unsubscribe(self->bus_, self->response_subscription_);
    self->response_subscription_ = 0;
    (self->*handler)(code, results);
    g_variant_unref(results);
  } else if (name == "Activated" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) {
    const char* session = nullptr;
    const char* id = nullptr;
    g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
    // The subscription covers the signals of every session, so another one's key presses are
    // turned away here.
    if (session != self->session_) return;
    for (const auto& s : self->shortcuts_)
      if (portal_shortcut_id(s.shortcut) == id && s.status == State::registered) {
        (*self->on_press_)();
        return;
      }
  } else if (name == "ShortcutsChanged" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) {
    const char* session = nullptr;
    g_variant_get_child(parameters, 0, "&o", &session);
    if (session != self->session_) return;
    GVariant* bound = g_variant_get_child_value(parameters, 1);
    self->take_bound(bound);
    g_variant_unref(bound);
  }
}

}  // namespace kavel::desktop
