#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::url {

// UTS #46 ToASCII with the options a URL host uses: hyphens anywhere, bidi and joiner checks on,
// the STD3 ASCII rules off, nontransitional processing, and no DNS length limits. Returns the
// lowercase ASCII form ("xn--" labels for non-ASCII ones) or nullopt for a domain that is not
// valid under those rules. ASCII code points that a host may not contain are passed through;
// rejecting them is the host parser's job.
std::optional<std::string> uts46_to_ascii(std::u32string_view domain);

}  // namespace quorvex::url
