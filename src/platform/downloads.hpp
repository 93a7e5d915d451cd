#pragma once

// Downloads of every view. A download goes only into the user's download folder, under a name
// made safe and unused (core/downloads.hpp), and is never executable; the shell page shows a
// notice naming the saved file, with a button that opens the folder. A download that no user
// gesture started (a site saving a file on its own as it loads, or from a timer) is refused
// before anything is written, and the shell says so.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/gobject_ptr.hpp"
#include "platform/gtk_window_system.hpp"

namespace quorvex::platform {

class Downloads {
  public:
    // Watches the downloads of `context`, whose views live in `windows`; saves into `folder`.
    Downloads(WebKitWebContext* context, GtkWindowSystem& windows, std::filesystem::path folder);
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;
    ~Downloads();

    const std::filesystem::path& folder() const { return folder_; }

    // The user's download folder: the XDG download folder, else "Downloads" in the home folder.
    static std::filesystem::path user_folder();

  private:
    static void on_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
    static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested,
                                          gpointer self);
    static void on_finished(WebKitDownload* download, gpointer self);
    static void on_failed(WebKitDownload* download, GError* error, gpointer self);

    void start(WebKitDownload* download);
    void decide_destination(WebKitDownload* download, const std::string& suggested);
    void finish(WebKitDownload* download);
    void fail(WebKitDownload* download);

    WebKitWebContext* context_;
    GtkWindowSystem& windows_;
    std::filesystem::path folder_;
    gulong started_handler_ = 0;
    // The downloads allowed to go on, until they finish.
    std::vector<GObjectPtr<WebKitDownload>> active_;
};

}  // namespace quorvex::platform
