#include "framework/desktop/page_navigation.h"

#include <gtest/gtest.h>

namespace kavel::desktop {
namespace {

constexpr const char* kPage = "http://127.0.0.1:4321/index.html?token=abc&frame=native#/projects";

TEST(PageNavigation, OnlyTheOwnPageLoadsAndOnlyAskedForWebAddressesOpenOutside) {
  using enum NavigationChoice;
  struct Case {
    const char* name;
    NavigationRequest request;
    NavigationChoice expected;
  };
  const Case cases[] = {
      {"the page itself", {.target = kPage}, Load},
      {"another route", {.target = "http://127.0.0.1:4321/index.html?token=abc&frame=native#/notes"}, Load},
      {"its reload after a click", {.target = kPage, .user_gesture = true}, Load},
      {"another path of the origin", {.target = "http://127.0.0.1:4321/etc/passwd", .user_gesture = true}, Refuse},
      {"the origin's root", {.target = "http://127.0.0.1:4321/", .user_gesture = true}, Refuse},
      {"another port", {.target = "http://127.0.0.1:4322/index.html", .user_gesture = true}, OpenOutside},
      {"another host, clicked", {.target = "http://example.invalid/p", .user_gesture = true}, OpenOutside},
      {"a capital scheme, clicked", {.target = "HTTP://example.invalid/p", .user_gesture = true}, OpenOutside},
      {"https, clicked", {.target = "https://example.invalid/p", .user_gesture = true}, OpenOutside},
      {"another host, no click", {.target = "http://example.invalid/p"}, Refuse},
      {"a new window, clicked", {.target = "https://example.invalid/p", .new_window = true, .user_gesture = true},
       OpenOutside},
      {"a new window, no click", {.target = "https://example.invalid/p", .new_window = true}, Refuse},
      {"the page in a new window", {.target = kPage, .new_window = true, .user_gesture = true}, Refuse},
      {"a form's submission", {.target = "http://example.invalid/f", .user_gesture = true, .form = true}, Refuse},
      {"a data address", {.target = "data:text/html,<p>x</p>", .user_gesture = true}, Refuse},
      {"a file", {.target = "file:///etc/passwd", .user_gesture = true}, Refuse},
      {"ftp", {.target = "ftp://example.invalid/x", .user_gesture = true}, Refuse},
      {"mail", {.target = "mailto:a@example.invalid", .user_gesture = true}, Refuse},
      {"a blank page", {.target = "about:blank", .user_gesture = true}, Refuse},
      {"no address", {.target = "", .user_gesture = true}, Refuse},
      {"not an address", {.target = "::", .user_gesture = true}, Refuse},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_navigation(kPage, c.request), c.expected) << c.name;
}

TEST(PageNavigation, TheSchemeGoesToTheOpenerInLowerCase) {
  EXPECT_EQ(with_lower_case_scheme("HTTPS://Example.invalid/A?B"), "https://Example.invalid/A?B");
  EXPECT_EQ(with_lower_case_scheme("Http://x/y:z"), "http://x/y:z");
  EXPECT_EQ(with_lower_case_scheme("no-scheme"), "no-scheme");
}

}  // namespace
}  // namespace kavel::desktop
