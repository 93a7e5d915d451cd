#pragma once

// Windows by label on GTK: the frameless main window with the shell view, and one frameless
// top-level window per tab. All GTK work happens on the main thread; the WindowSystem members
// hand it over from whatever thread calls them.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/command_result.hpp"
#include "core/window_system.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/main_thread.hpp"

namespace quorvex::platform {

class GtkWindowSystem final : public WindowSystem {
  public:
    struct Hooks {
        // Installs the page bridge in a new view's content manager.
        std::function<void(WebKitUserContentManager*, const std::string& label)> attach_bridge;
        // A window of the application moved or was resized.
        std::function<void()> moved_or_resized;
        // The main window is gone.
        std::function<void()> main_window_closed;
        // Opens an address in the system's default handler.
        std::function<void(const std::string& uri)> open_external;
        // A view finished loading a document.
        std::function<void(const std::string& label)> page_loaded;
        // Whether a tab window's view, or a frame in it, may go to `uri`; anything when unset.
        // The main window's shell page is not asked.
        std::function<bool(const std::string& uri)> tab_may_load;
    };

    // How often the shell page may be reloaded after its process ended, within the window
    // below, before the browser stops reloading it and shows the crash page instead: a shell
    // that crashes while loading would otherwise be reloaded for ever.
    static constexpr int kShellReloadsAllowed = 3;
    static constexpr std::chrono::seconds kShellReloadWindow{60};

    GtkWindowSystem(MainThread& main_thread, WebKitWebContext* context, bool automation);
    ~GtkWindowSystem() override;

    void set_hooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // Main thread only.
    std::expected<void, std::string> create_main_window(const std::string& uri);
    WebKitWebView* view(const std::string& label) const;
    GtkWindow* window(const std::string& label) const;
    std::vector<std::string> labels() const;
    void destroy_all();
    // A non-modal message box over the window labelled `label`. A window has at most one: while
    // its box is open, a new message replaces the text shown in it.
    void show_message_box(const std::string& label, const std::string& text);
    // Whether a user gesture started the latest navigation of `view` to `uri` (fragment aside):
    // a click, a key press, not a script on its own.
    bool started_by_user(WebKitWebView* view, const std::string& uri) const;
    // Closes the window once the current main-loop turn is over.
    void close_later(const std::string& label);
    // When the view labelled `label` last finished loading a document, if it has.
    std::optional<std::chrono::steady_clock::time_point> last_load_finished(
        const std::string& label) const;
    // The embedded page the window's view shows ("ai.html"), or an empty text.
    std::string page_shown(const std::string& label) const;
    // The hosts exempt from cross-origin checks in the window's view, as last set.
    std::vector<std::string> cors_allowlist(const std::string& label) const;
    int message_boxes_shown() const { return message_boxes_shown_; }
    std::string last_message_box_text() const { return last_message_box_text_; }

    // WindowSystem, from any thread.
    std::expected<void, std::string> create_tab_window(const std::string& label,
                                                       const std::string& location, Rect rect,
                                                       bool visible) override;
    void destroy_window(const std::string& label) override;
    void show_window_at(const std::string& label, Rect rect) override;
    void hide_window(const std::string& label) override;
    void fit_window(const std::string& label, Rect rect) override;
    void run_script(const std::string& label, std::string script) override;
    void reload_page(const std::string& label) override;
    std::optional<MainWindowReading> main_window_reading() const override;

  private:
    // One navigation the view was asked to make, as its policy decision saw it.
    struct Navigation {
        std::string uri;  // without its fragment
        bool user_gesture = false;
    };

    struct Entry {
        GtkWidget* window = nullptr;  // owned by GTK's list of top-level windows
        WebKitWebView* view = nullptr;
        std::optional<Rect> last_fit;
        // What the window was made to load, for a page whose process ended before it had an
        // address of its own.
        std::string location;
        // Set while the window shows the crash page: the address of the page it stands in for.
        std::optional<std::string> ended_address{};
        // The latest navigations of the view and its frames, newest last.
        std::deque<Navigation> navigations;
        // The address the host itself asked the view to load, on the user's behalf (a typed
        // address, a new tab), until the view's navigation to it is seen.
        std::optional<std::string> host_load;
        std::vector<std::string> cors_allowlist;
        std::optional<std::chrono::steady_clock::time_point> load_finished;
    };

    WebKitWebView* make_view(const std::string& label, const std::string& location);
    // The settings for a view that shows `location`: the browser's own pages draw differently.
    WebKitSettings* settings_for(std::string_view location) const;
    std::expected<void, std::string> create_tab_window_now(const std::string& label,
                                                           const std::string& location, Rect rect,
                                                           bool visible);
    void fit_now(const std::string& label, Rect rect);
    void refresh_main_reading();
    void forget(GtkWidget* window);
    void recover_ended_page(WebKitWebView* view, WebKitWebProcessTerminationReason reason);
    bool may_reload_shell();
    Entry* entry_of(WebKitWebView* view);
    std::string label_of(WebKitWebView* view) const;
    const Entry* entry_of(WebKitWebView* view) const;
    void record_navigation(WebKitWebView* view, WebKitNavigationAction* action);
    void apply_cors_allowlist(Entry& entry);

    static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void on_destroy(GtkWidget* widget, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView* view,
                                          WebKitWebProcessTerminationReason reason, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);

    MainThread& main_thread_;
    WebKitWebContext* context_;
    GObjectPtr<WebKitSettings> settings_;
    GObjectPtr<WebKitSettings> internal_settings_;
    bool automation_;
    Hooks hooks_;
    std::map<std::string, Entry, std::less<>> entries_;                // main thread only
    std::deque<std::chrono::steady_clock::time_point> shell_reloads_;  // main thread only

    mutable std::mutex reading_mutex_;
    std::optional<MainWindowReading> reading_;

    // The open message box of each window, by label; main thread only.
    std::map<std::string, GtkWidget*, std::less<>> message_boxes_;
    int message_boxes_shown_ = 0;
    std::string last_message_box_text_;
};

}  // namespace quorvex::platform
