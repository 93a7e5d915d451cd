/*
 * Maps request paths on the page origin to what may be served. decode_request_path turns a raw
 * path into text. embedded_candidates lists the embedded files to try in order, legal_file_name
 * says whether the path names a document in the legal folder, and mime_type_for picks the content
 * type. embedded_page_of works the other way, from a document address back to its embedded page
 * path, and accepts only page-origin addresses spelled plainly.
 */
#include "core/page_serving.hpp"

#include <array>
#include <utility>

#include "core/config.hpp"
#include "core/url/percent_encoding.hpp"
#include "core/url/url.hpp"

namespace quorvex {
namespace {

// Compares whole segments split on '/', so "a/../b" and ".." are caught while "a..b" and "..." are
// not.
bool has_parent_segment(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string_view segment = path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (segment == "..") {
            return true;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return false;
}

std::string_view without_leading_slashes(std::string_view path) {
    while (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    return path;
}

bool is_plain_file_name(std::string_view name) {
    // A slash is not a plain character, so the name is one file directly in the folder. The
    // leading-dot test also rules out "." and "..".
    if (name.empty() || name.front() == '.') {
        return false;
    }
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!plain) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> decode_request_path(std::string_view raw_path) {
    std::string decoded = url::percent_decode(raw_path);
    // Checked after decoding, so "%00" is caught here as a real NUL byte.
    if (decoded.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return decoded;
}

std::vector<std::string> embedded_candidates(std::string_view decoded_path) {
    decoded_path = without_leading_slashes(decoded_path);
    const std::string splash = "index.html";
    // Leading slashes are stripped before this test, so "/" and "//" both give only the splash
    // page.
    if (decoded_path.empty() || has_parent_segment(decoded_path) ||
        decoded_path.find('\\') != std::string_view::npos) {
        return {splash};
    }
    const std::string path(decoded_path);
    std::vector<std::string> candidates{path, path + ".html"};
    // Example: "/games/snake" gives "games/snake", "games/snake.html", "games/snake/index.html",
    // "index.html". For "docs/" the third candidate is "docs/index.html", with no doubled slash.
    candidates.push_back(path.ends_with('/') ? path + "index.html" : path + "/index.html");
    candidates.push_back(splash);
    return candidates;
}

std::optional<std::string> legal_file_name(std::string_view decoded_path) {
    decoded_path = without_leading_slashes(decoded_path);
    constexpr std::string_view kLegalFolder = "legal/";
    if (!decoded_path.starts_with(kLegalFolder)) {
        return std::nullopt;
    }
    const std::string_view name = decoded_path.substr(kLegalFolder.size());
    // "legal/sub/a.html" is refused because its name holds a slash, so only files one level below
    // legal/ are served.
    if (!is_plain_file_name(name) || !(name.ends_with(".html") || name.ends_with(".css"))) {
        return std::nullopt;
    }
    return std::string(name);
}

std::string_view mime_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain"},
        {".woff2", "font/woff2"},
    }};
    // The first suffix in table order wins and the match is case-sensitive, so "PAGE.HTML" falls
    // through to application/octet-stream.
    for (const auto& [extension, type] : kTypes) {
        if (path.ends_with(extension)) {
            return type;
        }
    }
    return "application/octet-stream";
}

bool is_page_origin(std::string_view origin) {
    return origin == config::kPageOrigin;
}

std::optional<std::string> embedded_page_of(std::string_view document_address) {
    const auto parsed = url::parse(document_address);
    if (!parsed || parsed->scheme != config::kPageScheme ||
        parsed->host != std::optional<std::string>(config::kPageHost) || parsed->port ||
        !parsed->username.empty() || !parsed->password.empty() || parsed->has_opaque_path()) {
        return std::nullopt;
    }
    const std::string path = parsed->pathname();
    // A size below 2 rejects the root "/" itself; the second-slash test rejects doubled-slash
    // spellings such as "//ai.html".
    if (path.size() < 2 || path.front() != '/' || path[1] == '/') {
        return std::nullopt;
    }
    return path.substr(1);
}

}  // namespace quorvex
