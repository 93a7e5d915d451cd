/*
 * Maps a typed address to what a tab loads. An exact match in a fixed table gives an embedded page
 * path. Anything else that parses as an absolute URL passes through unchanged, and everything else
 * falls back to the new-tab page. load_uri then joins a page path to the page origin, while
 * external URLs go out as given.
 */
#include "core/address.hpp"

#include <array>
#include <utility>

#include "core/config.hpp"
#include "core/url/url.hpp"

namespace quorvex {
namespace {

// The empty address is in the table, so a blank address bar opens the new-tab page without
// reaching the URL parser.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kInternalPages{{
    {"", "newtab.html"},
    {"quorvex://newtab", "newtab.html"},
    {"quorvex://ai", "ai.html"},
    {"quorvex://engine", "engine.html"},
    {"quorvex://eula", "eula.html"},
    {"quorvex://games", "games.html"},
    {"quorvex://test", "test.html"},
    {"quorvex://about", "about.html"},
    {"quorvex://terms", "../legal/terms-of-service.html"},
    {"quorvex://privacy", "../legal/privacy-policy.html"},
    {"quorvex://disclaimer", "../legal/ai-disclaimer.html"},
}};

constexpr std::string_view kNewTabPage = "newtab.html";

}  // namespace

std::optional<std::string_view> internal_page_path(std::string_view address) {
    for (const auto& [internal, page] : kInternalPages) {
        if (internal == address) {
            return page;
        }
    }
    return std::nullopt;
}

ResolvedAddress resolve_address(std::string_view address) {
    if (auto page = internal_page_path(address)) {
        return {ResolvedAddress::Kind::kPage, std::string(*page)};
    }
    if (url::parse_href(address)) {
        return {ResolvedAddress::Kind::kExternal, std::string(address)};
    }
    // For example, "hello world" is neither a table entry nor an absolute URL, so it resolves to
    // newtab.html.
    return {ResolvedAddress::Kind::kPage, std::string(kNewTabPage)};
}

std::string load_uri(const ResolvedAddress& resolved) {
    if (resolved.kind == ResolvedAddress::Kind::kExternal) {
        return resolved.value;
    }
    const std::string root = std::string(config::kPageOrigin) + "/";
    // If joining the path to the origin root fails, the new-tab page under that root is loaded
    // instead.
    return url::parse_href(resolved.value, root).value_or(root + std::string(kNewTabPage));
}

}  // namespace quorvex
