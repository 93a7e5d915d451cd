#pragma once

// The tab manager: tabs are frameless top-level windows kept over the main window below the
// shell band, one visible at a time. The shell page learns of every change only through the two
// scripts this class runs in the main window.

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "core/app_state.hpp"
#include "core/status.hpp"
#include "core/window_system.hpp"

namespace quorvex {

class TabManager {
  public:
    TabManager(AppState& state, WindowSystem& windows,
               std::chrono::milliseconds navigation_pause = std::chrono::milliseconds(50));

    std::expected<TabInfo, std::string> create_tab(std::optional<std::string> url,
                                                   std::optional<bool> incognito);
    Status switch_tab(const std::string& tab_id);
    Status close_tab(const std::string& tab_id);
    Status navigate_tab(const std::string& typed);
    Status go_back() { return run_in_active_tab("window.history.back()"); }
    Status go_forward() { return run_in_active_tab("window.history.forward()"); }
    Status reload();

    // Sends the tab list to the shell; never fails.
    void push_tab_state();
    // Tells a freshly loaded shell page everything it missed: the active tab, then the list.
    // Tabs can be made before the shell has finished loading (the first one is), and the
    // notifications sent then reach a page that is not listening yet.
    void announce_to_shell();
    // The window-event hook: after the main window or a tab window moved or was resized, the
    // active tab's window is fitted to the tab rectangle again.
    void refit_active_tab();
    // The address a tab opens on when none is given (also the tab that replaces the last one
    // closed): the new-tab page unless set. Set once, before the first tab.
    void set_default_address(std::function<std::string()> address) {
        default_address_ = std::move(address);
    }
    // While the shell's menu is open, the active tab's window is hidden so that the shell view
    // beneath it shows the menu; uncovering shows the active tab again at the tab rectangle.
    void set_tabs_covered(bool covered);

  private:
    Rect current_tab_rect() const;
    std::expected<std::optional<std::string>, std::string> active_id();
    Status run_in_active_tab(std::string_view script);
    std::expected<bool, std::string> is_listed(const std::string& tab_id);

    AppState& state_;
    WindowSystem& windows_;
    std::chrono::milliseconds navigation_pause_;
    std::atomic<bool> tabs_covered_{false};
    // Set, under the tab-list lock, by the close that found the list empty and is opening its
    // replacement; cleared when that creation has ended either way.
    std::atomic<bool> replacement_pending_{false};
    std::function<std::string()> default_address_;
};

// The two scripts the shell page receives, exactly as it expects them.
std::string tabs_updated_script(const std::optional<std::string>& active,
                                const std::vector<TabInfo>& tabs);
std::string tab_switched_script(const TabInfo& tab);

}  // namespace quorvex
