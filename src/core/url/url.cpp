/*
 * Maps the six special schemes to their default ports and turns a parsed Url back into text.
 * href() joins scheme, authority, path, query and fragment, and the getters give the single parts
 * a page script reads. origin() derives the serialized origin, parsing a blob URL's path again to
 * find the origin inside it. parse_href parses the base first, then the input against it, and
 * returns the serialized result.
 */
#include "core/url/url.hpp"

#include <array>

namespace quorvex::url {
namespace {

struct SpecialScheme {
    std::string_view name;
    std::optional<std::uint16_t> port;
};

// file has no default port, so default_port gives nullopt both for file and for an unknown scheme,
// while is_special_scheme still tells the two apart.
constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// The comparison is exact and case-sensitive, so it matches only a scheme that is already
// lowercase, as Url::scheme is stored.
const SpecialScheme* find_special_scheme(std::string_view scheme) {
    for (const auto& special : kSpecialSchemes) {
        if (special.name == scheme) {
            return &special;
        }
    }
    return nullptr;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
    return find_special_scheme(scheme) != nullptr;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    const SpecialScheme* special = find_special_scheme(scheme);
    return special ? special->port : std::nullopt;
}

bool Url::is_special() const {
    return is_special_scheme(scheme);
}

std::string Url::host_and_port() const {
    if (!host) {
        return "";
    }
    // port is empty when it equals the scheme's default, so an http URL on port 80 yields just the
    // host here, while port 8080 yields "host:8080".
    return port ? *host + ":" + std::to_string(*port) : *host;
}

std::string Url::port_text() const {
    return port ? std::to_string(*port) : "";
}

std::string Url::pathname() const {
    // An opaque path is returned as it is. The segment list ["a", "b"] gives "/a/b", and an empty
    // list gives "".
    if (const auto* opaque = std::get_if<std::string>(&path)) {
        return *opaque;
    }
    std::string out;
    for (const auto& segment : std::get<std::vector<std::string>>(path)) {
        out += '/';
        out += segment;
    }
    return out;
}

std::string Url::search() const {
    // An empty query is hidden here, but href() writes "?" for any query that is present, so "x:?"
    // keeps its "?" in href while search() reports "".
    return query && !query->empty() ? "?" + *query : "";
}

std::string Url::hash() const {
    return fragment && !fragment->empty() ? "#" + *fragment : "";
}

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        // An empty username with a password still writes ":password@", for example ":p@host".
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) {
                out += ":" + password;
            }
            out += '@';
        }
        out += host_and_port();
    } else if (const auto* segments = std::get_if<std::vector<std::string>>(&path);
               segments && segments->size() > 1 && segments->front().empty()) {
        // Without "/." a path that starts with an empty segment ("web+demo:/.//not-a-host")
        // would read back as an authority.
        out += "/.";
    }
    out += pathname();
    if (query) {
        out += "?" + *query;
    }
    if (fragment) {
        out += "#" + *fragment;
    }
    return out;
}

std::string Url::origin() const {
    if (scheme == "blob") {
        // A blob URL belongs to the origin that created it, which its path names.
        const auto inner = parse(pathname());
        if (inner && (inner->scheme == "http" || inner->scheme == "https")) {
            return inner->origin();
        }
        return "null";
    }
    if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
        scheme == "ftp") {
        return scheme + "://" + host_and_port();
    }
    return "null";
}

std::optional<std::string> parse_href(std::string_view input,
                                      std::optional<std::string_view> base) {
    std::optional<Url> parsed_base;
    if (base) {
        parsed_base = parse(*base);
        if (!parsed_base) {
            return std::nullopt;
        }
    }
    // parsed_base lives until this call returns, because parse takes only a pointer to it.
    const auto url = parse(input, parsed_base ? &*parsed_base : nullptr);
    if (!url) {
        return std::nullopt;
    }
    return url->href();
}

}  // namespace quorvex::url
