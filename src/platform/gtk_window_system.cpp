/*
 * Keeps every top-level GTK window of the browser, the main shell window and one window per tab,
 * in a map from label to an entry holding the window, its WebKit view and per-view state. Public
 * calls from other threads post their work to the main thread, where the windows live, and look
 * the label up again when the work runs, so a window closed in between is skipped. The view signal
 * handlers record each navigation's user gesture, apply navigation rules and cross-origin
 * exemptions, swap settings between the browser's own pages and web sites, and replace a crashed
 * view's content. The main window's position and size are kept in a mutex-guarded reading that any
 * thread may read.
 */
#include "platform/gtk_window_system.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/ai_page.hpp"
#include "core/config.hpp"
#include "core/entry_guard.hpp"
#include "core/log.hpp"
#include "core/page_serving.hpp"
#include "core/try.hpp"
#include "generated/crashed_page.hpp"
#include "platform/framework_operations.hpp"

namespace quorvex::platform {
namespace {

// A std::string copy of the configured label, so lookups in the string-keyed map need no
// conversion on each call.
const std::string kMainLabel(config::kMainWindowLabel);

// Rounds half away from zero: 10.5 gives 11 and -0.5 gives -1, so a rectangle sitting on half
// pixels lands on whole ones.
int to_pixels(double logical) {
    return static_cast<int>(std::lround(logical));
}

// Gives the phrase shown on the crashed page and written to the log; it completes "the page
// process ended:".
std::string_view termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "it crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "it used more memory than allowed";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return "it was ended on request";
    }
    // Reached for any reason value that none of the cases above covers.
    return "for an unknown reason";
}

// Escapes the five characters that are special in HTML text and attributes, so an address or
// reason placed into the crashed page shows as text: "a<b" becomes "a&lt;b".
std::string escape_markup(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// The next search starts after the text just inserted, so a value that itself contains the
// placeholder is not replaced again and the loop ends; for "{x}{x}" with value "1" the result is
// "11".
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

// The page a tab shows after its process ended: what happened, and to which address.
std::string crashed_page(std::string_view address, std::string_view reason) {
    // Placeholders are filled with escaped text, so an address holding markup cannot change the
    // page.
    std::string page(kCrashedPageHtml);
    replace_all(page, "{reason}", escape_markup(reason));
    replace_all(page, "{address}", escape_markup(address));
    return page;
}

// Enough to cover a page's navigation and its frames' at the moment a download starts.
constexpr std::size_t kNavigationsKept = 32;

std::string without_fragment(std::string_view uri) {
    return std::string(uri.substr(0, uri.find('#')));
}

// Whether `location` is one of the browser's own pages.
bool is_internal_location(std::string_view location) {
    // The origin must be followed immediately by '/', so a location that only begins with the
    // origin's text, or the bare origin with no path, counts as a web site.
    return location.starts_with(config::kPageOrigin) &&
           location.substr(config::kPageOrigin.size()).starts_with('/');
}

}  // namespace

// Two settings objects are built: settings_ for web sites and internal_settings_ for the browser's
// own pages; settings_for picks between them by location.
GtkWindowSystem::GtkWindowSystem(MainThread& main_thread, WebKitWebContext* context,
                                 bool automation)
    : main_thread_(main_thread),
      context_(context),
      settings_(GObjectPtr<WebKitSettings>::adopt(webkit_settings_new())),
      internal_settings_(GObjectPtr<WebKitSettings>::adopt(webkit_settings_new())),
      automation_(automation) {
    // The environment switches are read here once and apply to both settings objects alike.
    for (WebKitSettings* settings : {settings_.get(), internal_settings_.get()}) {
        webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        if (g_getenv("QUORVEX_PAGE_CONSOLE") != nullptr) {
            webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
        }
        if (g_getenv("QUORVEX_DEVTOOLS") != nullptr) {
            webkit_settings_set_enable_developer_extras(settings, TRUE);
        }
    }
    // The browser's own pages, the games' canvases included, draw without accelerated
    // compositing. Measured where GL is drawn in software (no GPU), composited views of the
    // shell and the first tab weighed over a hundred MiB more, and a game's canvas drew fewer
    // frames, not more. Web sites keep the engine's default, where a real GPU pays off.
    webkit_settings_set_hardware_acceleration_policy(internal_settings_.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// Destroys all windows while this object still exists, so their destroy handlers, which receive
// this pointer, still find a live object.
GtkWindowSystem::~GtkWindowSystem() {
    destroy_all();
}

WebKitSettings* GtkWindowSystem::settings_for(std::string_view location) const {
    return is_internal_location(location) ? internal_settings_.get() : settings_.get();
}

// Builds one view whose bridge is attached under `label` before the view exists, so the page's
// scripts are in place from its first load.
WebKitWebView* GtkWindowSystem::make_view(const std::string& label, const std::string& location) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    if (hooks_.attach_bridge) {
        hooks_.attach_bridge(manager, label);
    }
    // Settings are chosen from the first location; on_load_changed swaps them when a later
    // document is of the other kind.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                              "user-content-manager", manager, "settings",
                                              settings_for(location), "is-controlled-by-automation",
                                              automation_ ? TRUE : FALSE, nullptr));
    // Drops the reference returned by webkit_user_content_manager_new now that the view has been
    // built with the manager.
    g_object_unref(manager);
    // Script dialogs (alert, confirm, prompt) are left to the engine: a page gets the modal
    // dialog of its own view, one at a time. The browser's own pages show their alerts through
    // the bridge instead (dialog.message).
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkWindowSystem::on_decide_policy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkWindowSystem::on_load_changed), this);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(&GtkWindowSystem::on_web_process_terminated), this);
    return view;
}

// Only one main window may exist; a second call fails with a message instead of replacing the
// first.
std::expected<void, std::string> GtkWindowSystem::create_main_window(const std::string& uri) {
    if (entries_.contains(kMainLabel)) {
        return std::unexpected(std::string("a window labelled main already exists"));
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), std::string(config::kMainWindowTitle).c_str());
    // The shell draws its own frame, so the window manager's decorations are turned off.
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), config::kMainWindowWidth,
                                config::kMainWindowHeight);
    // Only min_width and min_height are read, because GDK_HINT_MIN_SIZE is the only hint flag
    // passed.
    GdkGeometry minimum{};
    minimum.min_width = config::kMainWindowMinWidth;
    minimum.min_height = config::kMainWindowMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &minimum, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

    WebKitWebView* view = make_view(kMainLabel, uri);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    entries_[kMainLabel] = Entry{
        window, view, std::nullopt, uri, std::nullopt, {}, without_fragment(uri), {}, std::nullopt};
    g_signal_connect(window, "configure-event", G_CALLBACK(&GtkWindowSystem::on_configure), this);
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkWindowSystem::on_destroy), this);
    webkit_web_view_load_uri(view, uri.c_str());
    gtk_widget_show_all(window);
    // Takes a first reading right away, so callers need not wait for a configure event to learn
    // the main window's position and size.
    refresh_main_reading();
    return {};
}

// Callable from any thread: the window is made on the main thread and its result comes back to the
// caller.
std::expected<void, std::string> GtkWindowSystem::create_tab_window(const std::string& label,
                                                                    const std::string& location,
                                                                    Rect rect, bool visible) {
    // Waits for the main thread, which is safe for callers that hold state locks: see
    // MainThread::call.
    return QUORVEX_TRY(
        main_thread_.call<std::expected<void, std::string>>([this, label, location, rect, visible] {
            return create_tab_window_now(label, location, rect, visible);
        }));
}

// Must run on the main thread; create_tab_window is the way in from elsewhere.
std::expected<void, std::string> GtkWindowSystem::create_tab_window_now(const std::string& label,
                                                                        const std::string& location,
                                                                        Rect rect, bool visible) {
    if (entries_.contains(label)) {
        return std::unexpected("a window labelled " + label + " already exists");
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), std::string(config::kTabWindowTitle).c_str());
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    // Tab windows stay out of the taskbar and pager, so the desktop shows the browser as one
    // window.
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
    // Kept above the main window by the window manager, and never placed by it.
    if (auto main = entries_.find(kMainLabel); main != entries_.end()) {
        // Only when the main window exists; a tab made without it gets no transient parent.
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(main->second.window));
    }
    // The default size and the move come before the first show, so the window appears at the tab's
    // rectangle.
    gtk_window_set_default_size(GTK_WINDOW(window), to_pixels(rect.width), to_pixels(rect.height));
    gtk_window_move(GTK_WINDOW(window), to_pixels(rect.x), to_pixels(rect.y));

    WebKitWebView* view = make_view(label, location);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    entries_[label] =
        Entry{window, view,        rect, location, std::nullopt, {}, without_fragment(location),
              {},     std::nullopt};
    g_signal_connect(window, "configure-event", G_CALLBACK(&GtkWindowSystem::on_configure), this);
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkWindowSystem::on_destroy), this);
    webkit_web_view_load_uri(view, location.c_str());
    // The view is shown even when the window stays hidden, so a later show_window_at needs only to
    // show the window.
    gtk_widget_show(GTK_WIDGET(view));
    if (visible) {
        gtk_widget_show(window);
    }
    return {};
}

// Destroying the window leads through on_destroy to forget, which removes the entry; nothing here
// erases it directly.
void GtkWindowSystem::destroy_window(const std::string& label) {
    main_thread_.post([this, label] {
        if (auto entry = entries_.find(label); entry != entries_.end()) {
            gtk_widget_destroy(entry->second.window);
        }
    });
}

// The fit runs before the show, so a hidden tab appears at its new rectangle rather than at the
// old one.
void GtkWindowSystem::show_window_at(const std::string& label, Rect rect) {
    main_thread_.post([this, label, rect] {
        if (auto entry = entries_.find(label); entry != entries_.end()) {
            fit_now(label, rect);
            gtk_widget_show(entry->second.window);
        }
    });
}

void GtkWindowSystem::hide_window(const std::string& label) {
    main_thread_.post([this, label] {
        if (auto entry = entries_.find(label); entry != entries_.end()) {
            gtk_widget_hide(entry->second.window);
        }
    });
}

// On the main thread the fit is done at once, keeping it in order with the configure handling that
// asks for it; from other threads it is posted.
void GtkWindowSystem::fit_window(const std::string& label, Rect rect) {
    if (main_thread_.is_current()) {
        fit_now(label, rect);
        return;
    }
    main_thread_.post([this, label, rect] { fit_now(label, rect); });
}

// The main window is never fitted here: its place belongs to the user and the window manager.
void GtkWindowSystem::fit_now(const std::string& label, Rect rect) {
    auto entry = entries_.find(label);
    if (entry == entries_.end() || label == kMainLabel) {
        return;
    }
    // A tab window's own configure event asks for a refit too; fitting it again to the same
    // rectangle would only feed that loop.
    if (entry->second.last_fit == rect) {
        return;
    }
    // Recorded before moving, so the configure event the move causes finds the same rectangle and
    // stops.
    entry->second.last_fit = rect;
    gtk_window_move(GTK_WINDOW(entry->second.window), to_pixels(rect.x), to_pixels(rect.y));
    // Both sides are held to at least one pixel: a width of 0.4 rounds to 0 and is sent as 1.
    gtk_window_resize(GTK_WINDOW(entry->second.window), std::max(1, to_pixels(rect.width)),
                      std::max(1, to_pixels(rect.height)));
}

// No callback is passed, so the script's result and any error are dropped; a label with no window
// drops the script.
void GtkWindowSystem::run_script(const std::string& label, std::string script) {
    main_thread_.post([this, label, script = std::move(script)] {
        if (auto entry = entries_.find(label); entry != entries_.end()) {
            webkit_web_view_evaluate_javascript(entry->second.view, script.c_str(),
                                                static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        }
    });
}

// After a crash the view shows the crashed page, so reloading that would only show it again.
void GtkWindowSystem::reload_page(const std::string& label) {
    main_thread_.post([this, label] {
        auto entry = entries_.find(label);
        if (entry == entries_.end()) {
            return;
        }
        // std::exchange clears the remembered address, so only the first reload after a crash
        // loads it; later ones reload whatever document is then shown.
        if (auto address = std::exchange(entry->second.ended_address, std::nullopt)) {
            webkit_web_view_load_uri(entry->second.view, address->c_str());
            return;
        }
        // For a live page the reload is asked of the page itself.
        static constexpr std::string_view kReload = "window.location.reload()";
        webkit_web_view_evaluate_javascript(entry->second.view, kReload.data(),
                                            static_cast<gssize>(kReload.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    });
}

// Returns a copy taken under the lock, so it may be called from any thread while the main thread
// refreshes the reading.
std::optional<MainWindowReading> GtkWindowSystem::main_window_reading() const {
    std::lock_guard<std::mutex> lock(reading_mutex_);
    return reading_;
}

void GtkWindowSystem::refresh_main_reading() {
    // Stays nullopt when there is no main window, so a closed main window clears the reading.
    std::optional<MainWindowReading> reading;
    if (auto main = entries_.find(kMainLabel); main != entries_.end()) {
        GtkWindow* window = GTK_WINDOW(main->second.window);
        // Example: at scale 2 a window GTK reports at x 100 and width 800 is read as 200 and 1600.
        const double scale = gtk_widget_get_scale_factor(main->second.window);
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(window, &x, &y);
        gtk_window_get_size(window, &width, &height);
        // GTK reports application pixels; the reading is kept in physical ones, like the
        // position and size queries of other platforms, and divided back by the scale.
        reading = MainWindowReading{std::pair{x * scale, y * scale},
                                    std::pair{width * scale, height * scale}, scale};
    }
    // The values are gathered before locking, so the lock is held only for the assignment.
    std::lock_guard<std::mutex> lock(reading_mutex_);
    reading_ = reading;
}

// Runs for every window, tab windows included; only the main window's events refresh the reading,
// and every one calls the moved-or-resized hook.
gboolean GtkWindowSystem::on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWindowSystem*>(data);
    (void)guard_entry("refitting the active tab", [&] {
        auto main = self->entries_.find(kMainLabel);
        if (main != self->entries_.end() && main->second.window == widget) {
            self->refresh_main_reading();
        }
        if (self->hooks_.moved_or_resized) {
            self->hooks_.moved_or_resized();
        }
    });
    // FALSE lets GTK go on handling the event as usual.
    return FALSE;
}

// Runs from the destroy signal, so the entry is removed only after GTK has begun destroying the
// window.
void GtkWindowSystem::forget(GtkWidget* window) {
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        if (entry->second.window == window) {
            const bool was_main = entry->first == kMainLabel;
            // The erase comes before the refresh, so the refreshed reading finds no main window
            // and becomes nullopt.
            entries_.erase(entry);
            if (was_main) {
                refresh_main_reading();
                // The hook is called after the entry is gone, so it sees the main window already
                // absent.
                if (hooks_.main_window_closed) {
                    hooks_.main_window_closed();
                }
            }
            return;
        }
    }
}

void GtkWindowSystem::on_destroy(GtkWidget* widget, gpointer data) {
    (void)guard_entry("forgetting a closed window",
                      [&] { static_cast<GtkWindowSystem*>(data)->forget(widget); });
}

// Returns a copy of the labels, so callers may destroy windows, and with them entries, while
// walking the list.
std::vector<std::string> GtkWindowSystem::labels() const {
    std::vector<std::string> labels;
    for (const auto& [label, entry] : entries_) {
        labels.push_back(label);
    }
    return labels;
}

WebKitWebView* GtkWindowSystem::view(const std::string& label) const {
    auto entry = entries_.find(label);
    return entry == entries_.end() ? nullptr : entry->second.view;
}

// Empty when the label has no view, the view has no address yet, or embedded_page_of finds no page
// in it.
std::string GtkWindowSystem::page_shown(const std::string& label) const {
    WebKitWebView* shown = view(label);
    const char* uri = shown != nullptr ? webkit_web_view_get_uri(shown) : nullptr;
    return uri != nullptr ? embedded_page_of(uri).value_or("") : "";
}

std::vector<std::string> GtkWindowSystem::cors_allowlist(const std::string& label) const {
    auto entry = entries_.find(label);
    return entry == entries_.end() ? std::vector<std::string>{} : entry->second.cors_allowlist;
}

std::optional<std::chrono::steady_clock::time_point> GtkWindowSystem::last_load_finished(
    const std::string& label) const {
    auto entry = entries_.find(label);
    return entry == entries_.end() ? std::nullopt : entry->second.load_finished;
}

GtkWindow* GtkWindowSystem::window(const std::string& label) const {
    auto entry = entries_.find(label);
    return entry == entries_.end() ? nullptr : GTK_WINDOW(entry->second.window);
}

// Each label is looked up again before destroying, since destroying one window may already have
// removed other entries through the destroy handlers.
void GtkWindowSystem::destroy_all() {
    // Tab windows first, so the main window's closing hook sees the rest already gone.
    for (const auto& label : labels()) {
        if (label != kMainLabel) {
            if (auto entry = entries_.find(label); entry != entries_.end()) {
                gtk_widget_destroy(entry->second.window);
            }
        }
    }
    if (auto main = entries_.find(kMainLabel); main != entries_.end()) {
        gtk_widget_destroy(main->second.window);
    }
}

// Keeps one box per window: a second message for the same label replaces the open box's text
// instead of stacking another box.
void GtkWindowSystem::show_message_box(const std::string& label, const std::string& text) {
    last_message_box_text_ = text;
    if (auto open = message_boxes_.find(label); open != message_boxes_.end()) {
        g_object_set(open->second, "text", text.c_str(), nullptr);
        return;
    }
    // Counts boxes opened, not messages, so a text update to an open box is not counted.
    ++message_boxes_shown_;
    // An unknown label gives a null parent, and the box then opens on its own.
    GtkWindow* parent = window(label);
    GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT,
                                            GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), std::string(config::kProductName).c_str());
    message_boxes_[label] = box;
    // Any button answer destroys the box; the destroy handler below then removes it from the map.
    g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    // The box goes when it is answered or when its window goes with it.
    g_signal_connect(box, "destroy", G_CALLBACK(+[](GtkWidget* closed, gpointer data) {
                         // Matches by widget, so a box destroyed with its parent window is removed
                         // no matter which label it was stored under.
                         auto& boxes = static_cast<GtkWindowSystem*>(data)->message_boxes_;
                         std::erase_if(
                             boxes, [closed](const auto& open) { return open.second == closed; });
                     }),
                     this);
    gtk_widget_show(box);
}

// A linear walk over the entries by view; nullptr when the view belongs to none.
GtkWindowSystem::Entry* GtkWindowSystem::entry_of(WebKitWebView* view) {
    for (auto& [label, entry] : entries_) {
        if (entry.view == view) {
            return &entry;
        }
    }
    return nullptr;
}

// Returns an empty label for a view that belongs to no window.
std::string GtkWindowSystem::label_of(WebKitWebView* view) const {
    for (const auto& [label, entry] : entries_) {
        if (entry.view == view) {
            return label;
        }
    }
    return {};
}

// Shares the walk of the non-const overload; the entry is handed back as const.
const GtkWindowSystem::Entry* GtkWindowSystem::entry_of(WebKitWebView* view) const {
    return const_cast<GtkWindowSystem*>(this)->entry_of(view);
}

// Called for every policy decision of a view and its frames, so the list holds both top-level and
// frame navigations in the order asked.
void GtkWindowSystem::record_navigation(WebKitWebView* view, WebKitNavigationAction* action) {
    Entry* entry = entry_of(view);
    if (entry == nullptr) {
        return;
    }
    const char* requested =
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Addresses are kept without fragments, so "a#x" and "a#y" are one navigation when matched
    // later.
    Navigation navigation{without_fragment(requested != nullptr ? requested : ""),
                          webkit_navigation_action_is_user_gesture(action) != 0};
    // What the host loads, it loads because the user asked for it.
    if (entry->host_load && *entry->host_load == navigation.uri) {
        navigation.user_gesture = true;
        entry->host_load.reset();
    }
    // A redirect goes on with the navigation it redirects, and so with its gesture.
    if (webkit_navigation_action_is_redirect(action) && !entry->navigations.empty()) {
        navigation.user_gesture = navigation.user_gesture || entry->navigations.back().user_gesture;
    }
    entry->navigations.push_back(std::move(navigation));
    // Only the newest kNavigationsKept navigations are kept; the thirty-third drops the oldest.
    if (entry->navigations.size() > kNavigationsKept) {
        entry->navigations.pop_front();
    }
}

// The newest navigation to the address decides; an address never seen, or a view with no entry,
// counts as not user-started.
bool GtkWindowSystem::started_by_user(WebKitWebView* view, const std::string& uri) const {
    const Entry* entry = entry_of(view);
    if (entry == nullptr) {
        return false;
    }
    const std::string wanted = without_fragment(uri);
    for (auto navigation = entry->navigations.rbegin(); navigation != entry->navigations.rend();
         ++navigation) {
        if (navigation->uri == wanted) {
            return navigation->user_gesture;
        }
    }
    return false;
}

gboolean GtkWindowSystem::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer data) {
    // Response decisions are left to the engine's default handling; only navigation and new-window
    // decisions are handled below.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        return FALSE;
    }
    auto* self = static_cast<GtkWindowSystem*>(data);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // Every navigation of the view and its frames is remembered with whether a user started it,
    // so that a download it turns into can be told apart from one a site started on its own.
    if (!guard_entry("remembering a navigation", [&] { self->record_navigation(view, action); })) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // The main window is exempt from the tab rule, and without a tab_may_load hook every
    // navigation is allowed.
    const auto refused = guard_entry("a navigation rule", [&] {
        const char* requested =
            webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string uri = requested != nullptr ? requested : "";
        if (!self->hooks_.tab_may_load || self->label_of(view) == kMainLabel ||
            self->hooks_.tab_may_load(uri)) {
            return false;
        }
        // The address is cut to 200 characters so a long address does not fill the log.
        log::host()->info("a tab was kept from going to {}", uri.substr(0, 200));
        return true;
    });
    // Refused when the rule said so or when the rule itself failed.
    if (!refused || *refused) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Allowed ordinary navigations go on with the engine's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    const auto handled = guard_entry("a new-window decision", [&]() -> gboolean {
        // Only link clicks are sent outside; other new-window requests get the engine's default
        // handling.
        if (webkit_navigation_action_get_navigation_type(action) !=
            WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
            return FALSE;
        }
        const std::string uri =
            webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!opens_externally(uri)) {
            return FALSE;
        }
        // A target="_blank" link to the web, mail or phone goes to the system's handler and
        // the page does not follow it.
        if (self->hooks_.open_external) {
            self->hooks_.open_external(uri);
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    });
    // If the new-window handling failed, the request is ignored.
    if (!handled) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return *handled;
}

// Recomputed from the view's current address on each committed load; an unchanged list is not set
// again.
void GtkWindowSystem::apply_cors_allowlist(Entry& entry) {
    const char* uri = webkit_web_view_get_uri(entry.view);
    std::vector<std::string> patterns = cors_allowlist_for(uri != nullptr ? uri : "");
    if (patterns == entry.cors_allowlist) {
        return;
    }
    std::vector<const char*> list;
    for (const std::string& pattern : patterns) {
        list.push_back(pattern.c_str());
    }
    // The engine reads the pattern list up to a terminating null pointer.
    list.push_back(nullptr);
    // An empty list lifts every exemption.
    webkit_web_view_set_cors_allowlist(entry.view, patterns.empty() ? nullptr : list.data());
    // The patterns are kept so the next committed load can compare against what the view already
    // has.
    entry.cors_allowlist = std::move(patterns);
}

// Only committed and finished loads are handled; other load events return at once.
void GtkWindowSystem::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWindowSystem*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
        // The AI page reaches the providers' APIs; every other document loses that reach as
        // soon as it replaces the AI page in the view.
        (void)guard_entry("setting a view's cross-origin exemptions", [&] {
            if (Entry* entry = self->entry_of(view)) {
                self->apply_cors_allowlist(*entry);
            }
        });
        // A tab that goes from a page of the browser to a web site, or back, draws the way its
        // new document's kind does.
        const char* uri = webkit_web_view_get_uri(view);
        // Settings are compared before setting, so a load that stays on the same kind of document
        // leaves the view's settings untouched.
        WebKitSettings* settings = self->settings_for(uri != nullptr ? uri : "");
        if (webkit_web_view_get_settings(view) != settings) {
            webkit_web_view_set_settings(view, settings);
        }
        return;
    }
    if (event != WEBKIT_LOAD_FINISHED) {
        return;
    }
    (void)guard_entry("logging a page load", [&] {
        for (auto& [label, entry] : self->entries_) {
            if (entry.view == view) {
                entry.load_finished = std::chrono::steady_clock::now();
                const char* uri = webkit_web_view_get_uri(view);
                log::pages()->debug("page loaded in {}: {} at {} ms", label,
                                    uri != nullptr ? uri : "", log::milliseconds_since_start());
                if (self->hooks_.page_loaded) {
                    self->hooks_.page_loaded(label);
                }
                return;
            }
        }
    });
}

void GtkWindowSystem::on_web_process_terminated(WebKitWebView* view,
                                                WebKitWebProcessTerminationReason reason,
                                                gpointer data) {
    (void)guard_entry("recovering a page whose process ended", [&] {
        static_cast<GtkWindowSystem*>(data)->recover_ended_page(view, reason);
    });
}

// A view whose web process ended shows nothing at all, and scripts run in it do nothing. The
// shell page is loaded again at once, since the browser cannot be used without it. A tab shows
// a page that says what happened, in place of the tab's address, and reloading the tab
// (tab_reload, or the shell's reload button) loads that address again in a fresh process. Other
// views have processes of their own and carry on.
void GtkWindowSystem::recover_ended_page(WebKitWebView* view,
                                         WebKitWebProcessTerminationReason reason) {
    // A view with no entry, one whose window is already gone, is left alone.
    const auto entry = std::ranges::find_if(
        entries_, [view](const auto& labelled) { return labelled.second.view == view; });
    if (entry == entries_.end()) {
        return;
    }
    const std::string& label = entry->first;
    const char* current = webkit_web_view_get_uri(view);
    // Falls back to the location the window was made with when the view reports no address or an
    // empty one.
    const std::string address =
        current != nullptr && *current != '\0' ? current : entry->second.location;
    const std::string_view reason_text = termination_text(reason);
    log::host()->error("the page process of window {} ended: {} (showing {})", label, reason_text,
                       address);
    // The shell is loaded again at its original location only while the reload budget allows; past
    // it, the main window too gets the crashed page.
    if (label == kMainLabel && may_reload_shell()) {
        webkit_web_view_load_uri(view, entry->second.location.c_str());
        return;
    }
    const std::string page = crashed_page(address, reason_text);
    // Remembered so reload_page loads the real address rather than the crashed page.
    entry->second.ended_address = address;
    // The address is passed as the content's URI, so the tab goes on reporting its own address
    // while showing the crashed page.
    webkit_web_view_load_alternate_html(view, page.c_str(), address.c_str(), nullptr);
}

// A sliding budget: reloads older than kShellReloadWindow are dropped, and a reload is allowed
// only while fewer than kShellReloadsAllowed remain; once that many fall inside the window, the
// next is refused.
bool GtkWindowSystem::may_reload_shell() {
    const auto now = std::chrono::steady_clock::now();
    while (!shell_reloads_.empty() && now - shell_reloads_.front() > kShellReloadWindow) {
        shell_reloads_.pop_front();
    }
    if (shell_reloads_.size() >= kShellReloadsAllowed) {
        log::host()->error("the shell page keeps ending; it is not reloaded again");
        return false;
    }
    // Only an allowed reload is counted, so refusals do not push the budget further out.
    shell_reloads_.push_back(now);
    return true;
}

// Unlike destroy_window, this asks GTK to close the window as if its close button were pressed, so
// close handling runs before any destroy.
void GtkWindowSystem::close_later(const std::string& label) {
    main_thread_.post([this, label] {
        if (GtkWindow* target = window(label)) {
            gtk_window_close(target);
        }
    });
}

}  // namespace quorvex::platform
