// The URL parser on arbitrary bytes: the input alone, and the input against a base taken from its
// first line. Whatever parses must serialise to text that parses again to the same URL.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/url/url.hpp"
#include "fuzz_check.hpp"

namespace {

using quorvex::fuzz::require;
namespace url = quorvex::url;

void check_round_trip(const url::Url& parsed) {
    const std::string href = parsed.href();
    const auto again = url::parse(href);
    require(again.has_value(), "a serialised URL parses again");
    require(again->href() == href, "a serialised URL serialises to itself");
    (void)parsed.origin();
    (void)parsed.host_and_port();
    (void)parsed.pathname();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (const auto parsed = url::parse(input)) {
        check_round_trip(*parsed);
    }
    const auto line_end = input.find('\n');
    if (line_end == std::string_view::npos) {
        return 0;
    }
    const auto base = url::parse(input.substr(0, line_end));
    if (!base) {
        return 0;
    }
    if (const auto parsed = url::parse(input.substr(line_end + 1), &*base)) {
        check_round_trip(*parsed);
    }
    return 0;
}
