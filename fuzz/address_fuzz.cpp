// Typed text through the whole address path: trimming, normalising, titling, resolving and the
// address a view finally loads. An embedded page never resolves to anything outside the page
// origin, and a search never carries a byte that is not encoded.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/address.hpp"
#include "core/navigation.hpp"
#include "fuzz_check.hpp"

namespace {

using quorvex::fuzz::require;

// The unreserved set of RFC 3986: ASCII letters, digits and the four marks - . _ ~.
bool is_unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool is_upper_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Walks the query after the search prefix; for "a%2Fb", 'a' is bare and unreserved, '%' needs the
// two digits '2' and 'F', and the walk resumes at 'b'.
void check_query(std::string_view encoded) {
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%') {
            // i + 2 < size rejects a '%' with fewer than two bytes after it, so the hex reads stay
            // in range.
            require(i + 2 < encoded.size() && is_upper_hex(encoded[i + 1]) &&
                        is_upper_hex(encoded[i + 2]),
                    "a search encodes each byte as % and two upper-case hex digits");
            // With the loop's own increment this steps past both hex digits.
            i += 2;
        } else {
            require(is_unreserved(encoded[i]), "a search leaves only unreserved bytes bare");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvex;
    const std::string_view typed(reinterpret_cast<const char*>(data), size);
    const std::string_view trimmed = trim_whitespace(typed);
    const std::string target = normalize_input(trimmed);
    require(target.starts_with("quorvex://") || target.starts_with("http://") ||
                target.starts_with("https://"),
            "typed text becomes an internal, web or search address");
    // Only a search address built from other text is checked; typed text that already carries the
    // prefix may hold bare bytes of its own.
    if (target.starts_with(search_prefix()) && !trimmed.starts_with(search_prefix())) {
        check_query(std::string_view(target).substr(search_prefix().size()));
    }
    (void)title_for_target(target);

    // Both the raw typed text, untrimmed, and its normalised form go through resolution.
    for (const std::string_view address : {typed, std::string_view(target)}) {
        const ResolvedAddress resolved = resolve_address(address);
        const std::string uri = load_uri(resolved);
        if (resolved.kind == ResolvedAddress::Kind::kPage) {
            require(uri.starts_with("app://localhost/"),
                    "an embedded page stays inside the page origin");
        } else {
            require(uri == address, "a web address is loaded as given");
        }
    }
    return 0;
}
