/*
 * Answers WebKit requests on the browser's page scheme by serving either pages built into the
 * GResource bundle or legal documents read from a folder on disk. register_page_scheme loads the
 * bundle once per process, hands the legal folder to the scheme handler and marks the scheme
 * secure, CORS-enabled and display-isolated. Each request goes through on_page_request, which
 * guards answer. answer checks the host and port, decodes the path, lets find_page pick a source,
 * and finishes with a memory stream and fixed security headers. find_legal_folder chooses the
 * folder passed in at registration.
 */
#include "platform/page_scheme.hpp"

#include <fcntl.h>

#include <expected>
#include <optional>
#include <string>

#include "core/config.hpp"
#include "core/entry_guard.hpp"
#include "core/files.hpp"
#include "core/page_serving.hpp"
#include "core/try.hpp"

// Registers the built-in resource bundle with GIO so that g_resources_lookup_data can find pages
// under kResourceRoot.
extern "C" void quorvex_pages_register_resource(void);

namespace quorvex::platform {
namespace {

constexpr const char* kResourceRoot = "/quorvex/pages/";
// 4 * 1024 * 1024 = 4194304 bytes; a larger legal document is refused rather than served.
constexpr std::size_t kLegalFileLimit = 4 * 1024 * 1024;

struct Served {
    // Whoever receives a Served must unref bytes; answer does so once the stream holds its own
    // reference.
    GBytes* bytes;  // owned
    std::string path;
};

std::optional<Served> lookup_embedded(const std::string& path) {
    // For example, "ai.html" becomes "/quorvex/pages/ai.html".
    const std::string resource = kResourceRoot + path;
    GBytes* bytes =
        g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (bytes == nullptr) {
        return std::nullopt;
    }
    return Served{bytes, path};
}

// Reads one regular file from the legal folder. The name is a plain file name already; opening
// relative to the folder without following links keeps a planted link from reaching elsewhere.
// O_NONBLOCK keeps a pipe planted under that name from stalling the open.
std::expected<std::string, std::string> read_legal_document(const std::filesystem::path& folder,
                                                            const std::string& name) {
    const files::UniqueFd folder_fd = QUORVEX_TRY(files::open_file(folder, O_RDONLY | O_DIRECTORY));
    const files::UniqueFd fd =
        QUORVEX_TRY(files::open_file_at(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    // The size is checked before reading so an oversized file fails without being read, and the
    // same limit is passed to the read itself.
    if (QUORVEX_TRY(files::regular_file_size(fd)) > kLegalFileLimit) {
        return std::unexpected(std::string("legal document too large"));
    }
    return files::read_whole_file(fd, kLegalFileLimit);
}

std::optional<Served> read_legal(const std::filesystem::path& folder, const std::string& name) {
    const auto content = read_legal_document(folder, name);
    if (!content) {
        return std::nullopt;
    }
    // The "legal/" prefix is used only when answer looks up the MIME type from this path.
    return Served{g_bytes_new(content->data(), content->size()), "legal/" + name};
}

std::optional<Served> find_page(const std::filesystem::path& legal_folder,
                                const std::string& decoded_path) {
    const auto candidates = embedded_candidates(decoded_path);
    // The order of precedence is: the first embedded candidate, then a legal file named by the
    // path or the path plus ".html", then the remaining embedded candidates. A legal document can
    // therefore take the place of the later candidates but never the exact one.
    if (auto exact = lookup_embedded(candidates.front())) {
        return exact;
    }
    for (const std::string& path : {decoded_path, decoded_path + ".html"}) {
        if (auto name = legal_file_name(path)) {
            if (auto legal = read_legal(legal_folder, *name)) {
                return legal;
            }
        }
    }
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        if (auto fallback = lookup_embedded(candidates[i])) {
            return fallback;
        }
    }
    return std::nullopt;
}

void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
    webkit_uri_scheme_request_finish_error(request, error);
}

void answer(WebKitURISchemeRequest* request, const std::filesystem::path* legal_folder) {
    g_autoptr(GUri) uri =
        g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    const char* host = uri ? g_uri_get_host(uri) : nullptr;
    if (uri == nullptr || host == nullptr || config::kPageHost != host ||
        g_uri_get_port(uri) != -1) {
        finish_with_error(request, "not a page of this browser");
        return;
    }
    const auto decoded = decode_request_path(g_uri_get_path(uri));
    // A path that fails to decode is looked up as the empty path instead of being rejected.
    const auto page = find_page(*legal_folder, decoded.value_or(""));
    if (!page) {
        finish_with_error(request, "page not found");
        return;
    }
    gsize size = 0;
    g_bytes_get_data(page->bytes, &size);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(page->bytes);
    // The stream keeps its own reference to the bytes, so dropping this one leaves the data alive
    // until WebKit has read it.
    g_bytes_unref(page->bytes);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    const std::string type(mime_type_for(page->path));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                std::string(config::kContentSecurityPolicy).c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // What is served is what its type says, never sniffed into something that runs script.
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // The header list replaces the response's own, so the type is written into it as well.
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
}

void on_page_request(WebKitURISchemeRequest* request, gpointer legal_folder) {
    // guard_entry reports whether answer completed. When it did not, the request is finished with
    // an error so WebKit is not left waiting for a reply.
    const auto served = guard_entry("serving a page", [&] {
        answer(request, static_cast<const std::filesystem::path*>(legal_folder));
    });
    if (!served) {
        finish_with_error(request, "page could not be served");
    }
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, std::filesystem::path legal_folder) {
    // The resource bundle is process-wide, so it is registered only once even when several
    // contexts are set up.
    static bool registered = false;
    if (!registered) {
        quorvex_pages_register_resource();
        registered = true;
    }
    // The path stays on the heap for as long as the context keeps the handler, and the destroy
    // callback below deletes it.
    auto* folder = new std::filesystem::path(std::move(legal_folder));
    const std::string scheme(config::kPageScheme);
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(), on_page_request, folder,
        [](gpointer data) { delete static_cast<std::filesystem::path*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // Pages from other schemes can neither link to nor frame the browser's own pages: only the host
    // opens them, so a site cannot steer a tab onto a page that may run commands.
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
}

std::filesystem::path find_legal_folder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    const auto folder = executable.parent_path();
    const auto installed = (folder / QUORVEX_DATA_FROM_EXECUTABLE / "legal").lexically_normal();
    // The installed folder is preferred when both folders exist. When neither is a directory, the
    // installed path is still returned, so reads from it simply fail.
    for (const auto& candidate :
         {installed, folder / QUORVEX_BUILD_DATA_FROM_EXECUTABLE / "legal"}) {
        if (std::filesystem::is_directory(candidate, error)) {
            return candidate;
        }
    }
    return installed;
}

}  // namespace quorvex::platform
