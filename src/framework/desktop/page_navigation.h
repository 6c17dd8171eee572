#pragma once
// The web views never leave the app's own page. Every navigation and every
// new-window request is decided here: the page itself (its address, any
// fragment) loads; anything else is refused, and a foreign http or https
// address that a user's click asked for goes to the system's opener instead.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

namespace kavel::desktop {

enum class NavigationChoice { load, refuse, open_outside };

struct NavigationRequest {
  std::string_view target;
  bool new_window = false;    // asked for another view (a target, window.open)
  bool user_gesture = false;  // a user's click or key asked for it
  bool form = false;          // a form's submission: its fields go nowhere else
};

// What to do when the page at `page_url` makes `request`.
NavigationChoice choose_navigation(std::string_view page_url, const NavigationRequest& request);

// `target` with its scheme in lower case, the form the opener compares.
std::string with_lower_case_scheme(std::string_view target);

// From now on `view` loads only `page_url` (the address it was given, with
// any fragment); addresses to be opened outside go to `open`.
void keep_on_own_page(WebKitWebView* view, const std::string& page_url,
                      std::function<void(const std::string&)> open);

}  // namespace kavel::desktop
