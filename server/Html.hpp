#pragma once
// The few pieces every page of the dashboard is made of: escaping, the page
// frame with its style sheet, and form fields that carry the CSRF token.

#include <string>
#include <string_view>

namespace server::html {

// Text made safe for an element's content or a quoted attribute.
std::string escape(std::string_view text);

// A whole page: `body` is HTML already escaped where it holds user text.
// `signedIn` shows the menu of a signed-in user.
std::string page(std::string_view title, std::string_view body, bool signedIn,
                 std::string_view csrf = "");

// Text made safe as a value in a URL's query (percent-encoded UTF-8).
std::string queryValue(std::string_view text);

// The hidden field with the form's CSRF token.
std::string csrfField(std::string_view token);

}  // namespace server::html
