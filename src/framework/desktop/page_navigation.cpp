/*
 * Attaches a policy to a web view and answers its navigation and new-window signals from it. Both
 * handlers pass the request to decide(), which has choose_navigation pick load, refuse or open
 * outside by comparing the parsed target with the page's address, and calls the opener where that
 * was picked. choose_navigation touches no view, so it can be tested alone.
 */
#include "framework/desktop/page_navigation.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace kavel::desktop {

namespace {

// The parts of an address that the choice depends on. Query and fragment are not kept, so two
// addresses that differ only there compare as equal.
struct Address {
  std::string scheme, host, path;
  int port = -1;
};

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char may hold for bytes above 127.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::optional<Address> parse(std::string_view url) {
  GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_SCHEME_NORMALIZE, nullptr);
  if (uri == nullptr) return std::nullopt;
  const char* host = g_uri_get_host(uri);
  // The getters return strings owned by `uri`; they are copied here before it is released.
  Address a{lower(g_uri_get_scheme(uri)), lower(host != nullptr ? host : ""), g_uri_get_path(uri), g_uri_get_port(uri)};
  g_uri_unref(uri);
  return a;
}

bool same_origin(const Address& a, const Address& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

// What both signal handlers share; one is made for each call of keep_on_own_page.
struct Policy {
  std::string page_url;
  std::function<void(const std::string&)> open;
};

// Loads, refuses or opens outside the request `action` makes; whether the
// view may go on with it.
bool decide(const Policy& policy, WebKitNavigationAction* action, bool new_window) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri != nullptr ? uri : "";
  const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
  const NavigationChoice choice = choose_navigation(
      policy.page_url, {.target = target,
                        .new_window = new_window,
                        .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
                        .form = kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                                kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED});
  if (choice == NavigationChoice::open_outside) policy.open(with_lower_case_scheme(target));
  return choice == NavigationChoice::load;
}

// Links and forms, in this view or with a target of their own.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // For other decisions, such as those on a response, FALSE leaves the answer to WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (decide(*static_cast<Policy*>(data), action, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  // The decision has been answered above; TRUE keeps further handlers from answering it again.
  return TRUE;
}

// A script's window.open: no page of ours has a second view.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  // The result can be dropped: with new_window true it is never load. The call matters for its
  // other effect, opening a foreign address outside. Null then tells WebKit that no view was made.
  decide(*static_cast<Policy*>(data), action, true);
  return nullptr;
}

}  // namespace

NavigationChoice choose_navigation(std::string_view page_url, const NavigationRequest& request) {
  const std::optional<Address> page = parse(page_url);
  const std::optional<Address> to = parse(request.target);
  // An address that cannot be parsed is refused, whichever of the two it is.
  if (!page || !to) return NavigationChoice::refuse;
  const bool foreign = !same_origin(*page, *to);
  if (!request.new_window && !foreign && to->path == page->path) return NavigationChoice::load;
  // The opener takes web addresses only, and only for a user who asked.
  if (foreign && request.user_gesture && !request.form && (to->scheme == "http" || to->scheme == "https"))
    return NavigationChoice::open_outside;
  return NavigationChoice::refuse;
}

std::string with_lower_case_scheme(std::string_view target) {
  const size_t colon = target.find(':');
  if (colon == std::string_view::npos) return std::string(target);
  // Host, path and query keep their case, since a path or query may depend on it.
  return lower(target.substr(0, colon)) + std::string(target.substr(colon));
}

void keep_on_own_page(WebKitWebView* view, const std::string& page_url,
                      std::function<void(const std::string&)> open) {
  // Owned by the "decide-policy" connection, whose closure deletes it. The "create" handler only
  // borrows it, so the first must not be disconnected while the second remains.
  auto* policy = new Policy{page_url, std::move(open)};
  g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy), policy,
                        [](gpointer data, GClosure*) { delete static_cast<Policy*>(data); }, GConnectFlags(0));
  g_signal_connect(view, "create", G_CALLBACK(on_create), policy);
}

}  // namespace kavel::desktop
