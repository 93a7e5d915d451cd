#pragma once

// Internal "quorvex://" addresses and what a tab window loads for any address.

#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

struct ResolvedAddress {
    enum class Kind { kPage, kExternal };
    Kind kind;
    // A page path relative to the page origin's root, or the absolute URL as given.
    std::string value;

    bool operator==(const ResolvedAddress&) const = default;
};

// The page path of an address in the internal table (exact, case-sensitive), if it is one.
std::optional<std::string_view> internal_page_path(std::string_view address);

// Table addresses give their page; anything else that parses as an absolute URL is loaded
// unchanged; everything else opens the new-tab page. Never fails.
ResolvedAddress resolve_address(std::string_view address);

// The URI a web view loads for a resolved address: page paths are joined to the page origin
// by the relative-reference rules, so "../legal/x.html" stays inside the origin.
std::string load_uri(const ResolvedAddress& resolved);

}  // namespace quorvex
