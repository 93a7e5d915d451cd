#pragma once

// The scripts the host runs in the shell page to tell it something: a call of one of the page's
// notification functions, made only when the page has defined it, with one JSON value.

#include <string>
#include <string_view>

namespace quorvex {

// "if(window.F) window.F(<json>);" for the function F and the compact JSON text `json_text`.
std::string shell_notification(std::string_view function, std::string json_text);

}  // namespace quorvex
