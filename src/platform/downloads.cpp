/*
 * Each download of the web context passes through this class, and every static callback here runs
 * its matching member inside guard_entry. start refuses a download that has no view or that the
 * window system says no user gesture started, and tells the shell. Any other download is retained
 * in active_ and gets handlers for decide-destination, finished and failed. decide_destination
 * reserves a file in the folder and stores its path on the download object. fail marks the
 * download and removes its empty reservation; finish then drops it from active_ and, if it is
 * unmarked, makes the file plain and tells the shell its name.
 */
#include "platform/downloads.hpp"

#include <algorithm>

#include "core/command_result.hpp"
#include "core/config.hpp"
#include "core/downloads.hpp"
#include "core/entry_guard.hpp"
#include "core/log.hpp"
#include "core/shell_script.hpp"

namespace quorvex::platform {
namespace {

const std::string kMainLabel(config::kMainWindowLabel);
// The path stored under this key belongs to the download object and is freed by the destroy
// function set in decide_destination.
constexpr const char* kReservedPathKey = "quorvex-reserved-path";
// Set by fail and read by finish, which the engine emits after failed.
constexpr const char* kFailedKey = "quorvex-failed";

// Gives an empty string when the download has no request or the request has no address.
std::string request_uri(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return uri != nullptr ? uri : "";
}

// The site a download came from, as the notice names it: the host, or the scheme for addresses
// without one (data:, blob:).
std::string site_of(const std::string& uri) {
    g_autoptr(GUri) parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr) {
        return "a page";
    }
    const char* host = g_uri_get_host(parsed);
    if (host != nullptr && *host != '\0') {
        return host;
    }
    return std::string(g_uri_get_scheme(parsed)) + ":";
}

// Null for a download whose destination was never decided, such as one cancelled before that
// point.
const std::filesystem::path* reserved_path(WebKitDownload* download) {
    return static_cast<const std::filesystem::path*>(
        g_object_get_data(G_OBJECT(download), kReservedPathKey));
}

}  // namespace

Downloads::Downloads(WebKitWebContext* context, GtkWindowSystem& windows,
                     std::filesystem::path folder)
    : context_(context), windows_(windows), folder_(std::move(folder)) {
    started_handler_ =
        g_signal_connect(context_, "download-started", G_CALLBACK(&Downloads::on_started), this);
}

// Downloads still running when the browser closes go no further; their reserved files, still
// empty, are removed.
Downloads::~Downloads() {
    // The handlers are removed before each cancel, so the signals a cancel emits cannot call
    // finish, which would erase from active_ while this loop walks it.
    g_signal_handler_disconnect(context_, started_handler_);
    for (const auto& download : active_) {
        g_signal_handlers_disconnect_by_data(download.get(), this);
        webkit_download_cancel(download.get());
        if (const std::filesystem::path* path = reserved_path(download.get())) {
            downloads::remove_if_empty(*path);
        }
    }
}

std::filesystem::path Downloads::user_folder() {
    // With no XDG download folder configured, download_folder receives nullopt and the home folder
    // to fall back on.
    const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return downloads::download_folder(
        configured != nullptr ? std::optional<std::filesystem::path>(configured) : std::nullopt,
        g_get_home_dir());
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    const auto started =
        guard_entry("starting a download", [&] { static_cast<Downloads*>(self)->start(download); });
    // A start that fails cancels the download, so no download goes on without its destination
    // handler.
    if (!started) {
        webkit_download_cancel(download);
    }
}

gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested,
                                          gpointer self) {
    const auto decided = guard_entry("choosing where a download goes", [&] {
        // A null suggestion is passed on as an empty name.
        static_cast<Downloads*>(self)->decide_destination(download, suggested ? suggested : "");
    });
    if (!decided) {
        webkit_download_cancel(download);
    }
    // Handled either way: the engine's own choice would be the suggested name as it stands.
    return TRUE;
}

void Downloads::on_finished(WebKitDownload* download, gpointer self) {
    (void)guard_entry("finishing a download",
                      [&] { static_cast<Downloads*>(self)->finish(download); });
}

void Downloads::on_failed(WebKitDownload* download, GError*, gpointer self) {
    (void)guard_entry("a failed download", [&] { static_cast<Downloads*>(self)->fail(download); });
}

void Downloads::start(WebKitDownload* download) {
    const std::string uri = request_uri(download);
    WebKitWebView* view = webkit_download_get_web_view(download);
    // A download without a view is refused in the same way as one that no gesture started.
    if (view == nullptr || !windows_.started_by_user(view, uri)) {
        log::host()->info("refused a download that no user gesture started, from {}", site_of(uri));
        webkit_download_cancel(download);
        windows_.run_script(
            kMainLabel, shell_notification("onDownloadRefused",
                                           to_json_text(nlohmann::json{{"site", site_of(uri)}})));
        return;
    }
    // The reference is held until finish erases it; the destructor cancels any that remain.
    active_.push_back(GObjectPtr<WebKitDownload>::retain(download));
    g_signal_connect(download, "decide-destination", G_CALLBACK(&Downloads::on_decide_destination),
                     this);
    g_signal_connect(download, "finished", G_CALLBACK(&Downloads::on_finished), this);
    g_signal_connect(download, "failed", G_CALLBACK(&Downloads::on_failed), this);
}

// The name is reserved by creating the file, so no other download, and nothing else, can take
// it in between. The engine then writes beside it and moves its finished file over this empty
// one, which is why it is allowed to replace: it replaces nothing but the reservation.
void Downloads::decide_destination(WebKitDownload* download, const std::string& suggested) {
    // On failure no path is stored, so the later fail and finish find no reservation and do
    // nothing more to the disk.
    const auto path = downloads::reserve_file(folder_, downloads::safe_file_name(suggested));
    if (!path) {
        log::host()->warn("a download could not be saved: {}", path.error());
        webkit_download_cancel(download);
        return;
    }
    g_object_set_data_full(G_OBJECT(download), kReservedPathKey, new std::filesystem::path(*path),
                           [](gpointer data) { delete static_cast<std::filesystem::path*>(data); });
    g_autofree char* destination = g_filename_to_uri(path->c_str(), nullptr, nullptr);
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, destination);
}

// Emitted at the end of every download, after `failed` for one that failed.
void Downloads::finish(WebKitDownload* download) {
    // The download is erased first, so failed and unreserved downloads leave active_ too.
    std::erase_if(active_, [download](const auto& active) { return active.get() == download; });
    const std::filesystem::path* path = reserved_path(download);
    if (path == nullptr || g_object_get_data(G_OBJECT(download), kFailedKey) != nullptr) {
        return;
    }
    // A failure here is only logged; the shell is still told of the saved file.
    if (const auto plain = downloads::make_plain_file(*path); !plain) {
        log::host()->warn("a saved download keeps its mode: {}", plain.error());
    }
    log::host()->info("saved a download as {}", path->string());
    windows_.run_script(
        kMainLabel,
        shell_notification("onDownloadSaved",
                           to_json_text(nlohmann::json{{"name", path->filename().string()}})));
}

void Downloads::fail(WebKitDownload* download) {
    // Only a non-null value matters here, because finish tests the key for presence.
    g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
    if (const std::filesystem::path* path = reserved_path(download)) {
        downloads::remove_if_empty(*path);
    }
}

}  // namespace quorvex::platform
