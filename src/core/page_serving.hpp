#pragma once

// How the page origin answers a request path: which embedded files to try, in order, whether a
// path names a legal document on disk, and the MIME type of what is served.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

// Percent-decodes a URI path. Nothing when the result would hold a NUL byte.
std::optional<std::string> decode_request_path(std::string_view raw_path);

// The embedded paths to try for a decoded request path, most exact first, ending with the
// splash page "index.html". A path that tries to climb out (a ".." segment) or that holds a
// backslash goes straight to the splash page.
std::vector<std::string> embedded_candidates(std::string_view decoded_path);

// The file name inside the legal folder that a decoded path names, if it names one safely:
// "legal/" followed by one plain file name (letters, digits, ".", "-", "_"; not starting with
// a dot) that ends in ".html" (a document) or ".css" (its style sheet). Anything else, however
// encoded, is not a legal document: a file of another type placed in the folder, an SVG image
// say, could run script as a document of the page origin.
std::optional<std::string> legal_file_name(std::string_view decoded_path);

std::string_view mime_type_for(std::string_view path);

// Whether a frame's origin is the page origin: scheme, host and port compared exactly.
bool is_page_origin(std::string_view origin);

// The embedded page that a document address shows: its path below the page origin's root,
// without query or fragment, exactly as the address spells it ("ai.html" for
// "app://localhost/ai.html?x#y", "games/snake.html" for a game). Nothing for an address outside
// the page origin or for the root itself. An address that spells a page unusually (escaped
// letters, doubled slashes) does not name it, so what depends on this errs on the side of less.
std::optional<std::string> embedded_page_of(std::string_view document_address);

}  // namespace quorvex
