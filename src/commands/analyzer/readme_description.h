#pragma once
// A project's one-line description from its README: the first paragraph of
// prose, read as a person reads the rendered page. Headings (also the
// underlined kind), code blocks, lists, tables, link definitions, badges,
// admonitions and HTML are passed over; inline Markdown and HTML become the
// text they show ("A **storefront**." gives "A storefront.").

#include <cstddef>
#include <string>
#include <string_view>

namespace kavel::analyzer {

// The description, at most `max_chars` Unicode scalar values; "" when the
// README holds no prose. `readme` is valid UTF-8.
std::string readme_description(std::string_view readme, std::size_t max_chars);

// Inline Markdown of one paragraph reduced to its text: code spans to their
// content, links to their text, images dropped, emphasis marks, escapes and
// character references resolved, white space collapsed.
std::string markdown_inline_text(std::string_view paragraph);

}  // namespace kavel::analyzer
