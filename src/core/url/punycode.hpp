#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::url {

// Bootstring with the Punycode parameters (RFC 3492), without the "xn--" prefix. Both directions
// fail instead of wrapping when a count would overflow, so hostile input only ever yields
// nullopt.
std::optional<std::string> punycode_encode(std::u32string_view label);
std::optional<std::u32string> punycode_decode(std::string_view encoded);

}  // namespace quorvex::url
