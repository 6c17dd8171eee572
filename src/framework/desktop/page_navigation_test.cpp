/*
 * Checks the navigation choice and the scheme's lower-casing as plain functions on strings, with
 * no web view or display. One table pairs requests from a fixed page with the choice expected; the
 * second test compares rewritten addresses.
 */
#include "framework/desktop/page_navigation.h"

#include <gtest/gtest.h>

namespace kavel::desktop {
namespace {

// Its scheme, host, port 4321 and path /index.html are what a target is compared with. The token
// and the route after "#" take no part in the choice.
constexpr const char* kPage = "http://127.0.0.1:4321/index.html?token=abc&frame=native#/projects";

TEST(PageNavigation, OnlyTheOwnPageLoadsAndOnlyAskedForWebAddressesOpenOutside) {
  using enum NavigationChoice;
  struct Case {
    const char* name;
    // Flags that a row leaves out are false, so a row with a target alone is a navigation in the
    // same view without a click.
    NavigationRequest request;
    NavigationChoice expected;
  };
  // Apart from the two "no click" rows, every refused row has a user gesture, so its refusal must
  // come from another rule: the path, the new window, the form, the scheme or a failed parse.
  // "mailto:" and "about:blank", for example, have no host and so count as foreign, but their
  // scheme is neither http nor https.
  const Case cases[] = {
      {"the page itself", {.target = kPage}, load},
      {"another route", {.target = "http://127.0.0.1:4321/index.html?token=abc&frame=native#/notes"}, load},
      {"its reload after a click", {.target = kPage, .user_gesture = true}, load},
      {"another path of the origin", {.target = "http://127.0.0.1:4321/etc/passwd", .user_gesture = true}, refuse},
      {"the origin's root", {.target = "http://127.0.0.1:4321/", .user_gesture = true}, refuse},
      {"another port", {.target = "http://127.0.0.1:4322/index.html", .user_gesture = true}, open_outside},
      {"another host, clicked", {.target = "http://example.invalid/p", .user_gesture = true}, open_outside},
      {"a capital scheme, clicked", {.target = "HTTP://example.invalid/p", .user_gesture = true}, open_outside},
      {"https, clicked", {.target = "https://example.invalid/p", .user_gesture = true}, open_outside},
      {"another host, no click", {.target = "http://example.invalid/p"}, refuse},
      {"a new window, clicked",
       {.target = "https://example.invalid/p", .new_window = true, .user_gesture = true},
       open_outside},
      {"a new window, no click", {.target = "https://example.invalid/p", .new_window = true}, refuse},
      {"the page in a new window", {.target = kPage, .new_window = true, .user_gesture = true}, refuse},
      {"a form's submission", {.target = "http://example.invalid/f", .user_gesture = true, .form = true}, refuse},
      {"a data address", {.target = "data:text/html,<p>x</p>", .user_gesture = true}, refuse},
      {"a file", {.target = "file:///etc/passwd", .user_gesture = true}, refuse},
      {"ftp", {.target = "ftp://example.invalid/x", .user_gesture = true}, refuse},
      {"mail", {.target = "mailto:a@example.invalid", .user_gesture = true}, refuse},
      {"a blank page", {.target = "about:blank", .user_gesture = true}, refuse},
      {"no address", {.target = "", .user_gesture = true}, refuse},
      {"not an address", {.target = "::", .user_gesture = true}, refuse},
  };
  // The row's name is printed on a mismatch, as all rows share this one line.
  for (const Case& c : cases) EXPECT_EQ(choose_navigation(kPage, c.request), c.expected) << c.name;
}

TEST(PageNavigation, TheSchemeGoesToTheOpenerInLowerCase) {
  // Only the part before the colon changes: the capitals in "Example.invalid/A?B" stay.
  EXPECT_EQ(with_lower_case_scheme("HTTPS://Example.invalid/A?B"), "https://Example.invalid/A?B");
  // The cut is at the first colon, so the one in "y:z" is left alone.
  EXPECT_EQ(with_lower_case_scheme("Http://x/y:z"), "http://x/y:z");
  // Without a colon there is no scheme to change, and the text comes back as it was.
  EXPECT_EQ(with_lower_case_scheme("no-scheme"), "no-scheme");
}

}  // namespace
}  // namespace kavel::desktop
