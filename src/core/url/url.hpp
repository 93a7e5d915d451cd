#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvex::url {

// A parsed URL. Every field holds the form the serializer writes, already percent-encoded, so a
// Url can be copied, compared and turned back into text without further escaping.
struct Url {
    std::string scheme;  // lowercase, without the ":"
    std::string username;
    std::string password;
    // The serialized host: a domain, a dotted IPv4 address, a bracketed IPv6 address, an opaque
    // host of a non-special scheme, or empty ("file:///x"). nullopt when there is no authority.
    std::optional<std::string> host;
    // nullopt when absent or equal to the scheme's default port.
    std::optional<std::uint16_t> port;
    // A URL with an authority or a special scheme has a list of path segments. Other URLs have
    // one opaque string instead, such as "alert(1)" in "javascript:alert(1)".
    std::variant<std::vector<std::string>, std::string> path = std::vector<std::string>{};
    std::optional<std::string> query;     // without the "?"
    std::optional<std::string> fragment;  // without the "#"

    bool is_special() const;
    bool has_opaque_path() const { return std::holds_alternative<std::string>(path); }

    // The whole URL as text.
    std::string href() const;

    // The parts as the URL API of a page script reports them: protocol() ends in ":", search()
    // and hash() start with "?" and "#" and are empty for an empty query or fragment.
    std::string protocol() const { return scheme + ":"; }
    std::string host_and_port() const;  // the API's "host" getter
    std::string hostname() const { return host.value_or(""); }
    std::string port_text() const;  // the API's "port" getter
    std::string pathname() const;
    std::string search() const;
    std::string hash() const;
    // The serialized origin: "scheme://host[:port]" for http(s), ws(s) and ftp, the origin of
    // the inner URL for blob:, and "null" for everything else.
    std::string origin() const;

    bool operator==(const Url&) const = default;
};

// True for http, https, ws, wss, ftp and file, whose URLs get hosts, default ports and paths
// parsed with the web's special rules.
bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The basic URL parser. input is UTF-8 (invalid sequences read as U+FFFD); a relative
// reference is resolved against base. Returns nullopt when input is not a valid URL.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// Parses input against an optional base given as text and returns the serialized result. A base
// that does not parse makes the whole call fail.
std::optional<std::string> parse_href(std::string_view input,
                                      std::optional<std::string_view> base = std::nullopt);

}  // namespace quorvex::url
