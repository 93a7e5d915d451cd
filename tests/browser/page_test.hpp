#pragma once

// What the tests of the browser's own pages share: the host's tab records as they are now, which
// tab windows are shown, and page scripts for clicks and key presses.

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "harness.hpp"

namespace quorvex::test {

class PageTest : public BrowserTest {
  protected:
    // A copy of the host's tab list; empty when its lock is poisoned.
    std::vector<TabInfo> tab_records() {
        auto tabs = browser().state().tabs.lock();
        return tabs ? **tabs : std::vector<TabInfo>{};
    }

    std::string active_id() {
        auto active = browser().state().active_tab.lock();
        return active && **active ? ***active : std::string();
    }

    std::vector<Bookmark> bookmarks() {
        auto list = browser().state().bookmarks.lock();
        return list ? **list : std::vector<Bookmark>{};
    }

    // The record of tab `id`, or an empty record when there is none.
    TabInfo tab_record(const std::string& id) {
        for (const TabInfo& tab : tab_records()) {
            if (tab.id == id) {
                return tab;
            }
        }
        return {};
    }

    bool wait_for_tab_url(const std::string& id, const std::string& url,
                          std::chrono::milliseconds timeout = 10s) {
        return pump_until([&] { return tab_record(id).url == url; }, timeout);
    }

    bool visible(const std::string& label) {
        GtkWindow* window = browser().windows().window(label);
        return window != nullptr && gtk_widget_get_visible(GTK_WIDGET(window));
    }

    // Runs `script` in the view a moment after this call has answered: for actions that make
    // the host replace the view's window, which would lose an answer still on its way.
    ::testing::AssertionResult act_later(const std::string& label, const std::string& script) {
        const auto answer = eval(label, "setTimeout(() => { " + script + "; }, 200); return true;");
        if (answer == true) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "in " << label << " (" << view_uri(label)
                                             << "): " << (answer ? answer->dump() : answer.error());
    }

    std::string view_uri(const std::string& label) {
        WebKitWebView* found = view(label);
        const char* uri = found != nullptr ? webkit_web_view_get_uri(found) : nullptr;
        return uri != nullptr ? uri : "";
    }
};

// A view of the browser's own web context without the bridge, in an off-screen window: what a
// page shows and does when the host is out of its reach.
class BridgelessView {
  public:
    BridgelessView(WebKitWebView* related, const std::string& url)
        : window_(gtk_offscreen_window_new()),
          view_(WEBKIT_WEB_VIEW(
              g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, nullptr))) {
        gtk_window_set_default_size(GTK_WINDOW(window_), 1000, 800);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show_all(window_);
        webkit_web_view_load_uri(view_, url.c_str());
    }
    ~BridgelessView() { gtk_widget_destroy(window_); }
    BridgelessView(const BridgelessView&) = delete;
    BridgelessView& operator=(const BridgelessView&) = delete;

    bool wait_loaded() {
        return pump_until([&] {
            return !webkit_web_view_is_loading(view_) &&
                   run_in_view(view_, "return document.readyState;") == "complete";
        });
    }
    std::expected<nlohmann::json, std::string> eval(const std::string& body,
                                                    std::chrono::milliseconds timeout = 10s) {
        return run_in_view(view_, body, timeout);
    }

  private:
    GtkWidget* window_;
    WebKitWebView* view_;
};

// Script text: a key press as the page's listeners see it, dispatched on the focused element (or
// the body); it evaluates to whether a listener suppressed the default action.
inline std::string key_press_script(const std::string& key, bool ctrl, bool shift,
                                    const std::string& target = "") {
    const std::string element =
        target.empty() ? "(document.activeElement || document.body)"
                       : "document.querySelector(" + nlohmann::json(target).dump() + ")";
    return "!" + element +
           ".dispatchEvent(new KeyboardEvent('keydown', { key: " + nlohmann::json(key).dump() +
           ", ctrlKey: " + (ctrl ? "true" : "false") + ", shiftKey: " + (shift ? "true" : "false") +
           ", bubbles: true, cancelable: true }))";
}

// Script text: a real click on the element that `selector` finds.
inline std::string click_script(const std::string& selector) {
    return "document.querySelector(" + nlohmann::json(selector).dump() + ").click()";
}

// Saves what the screen shows of `window` as a PNG file with ImageMagick's import. The main loop
// keeps running while the screen is read, so every window stays painted.
inline ::testing::AssertionResult take_screenshot(GtkWindow* window,
                                                  const std::filesystem::path& file) {
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &width, &height);
    const std::string command = "import -window root -crop " + std::to_string(width) + "x" +
                                std::to_string(height) + "+" + std::to_string(x) + "+" +
                                std::to_string(y) + " +repage " + file.string();
    auto done = std::async(std::launch::async, [command] { return std::system(command.c_str()); });
    pump_until([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
               std::chrono::seconds(60));
    if (done.get() != 0) {
        return ::testing::AssertionFailure() << command << " failed";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace quorvex::test
