#include "core/tabs.hpp"

#include <algorithm>
#include <thread>

#include "core/address.hpp"
#include "core/config.hpp"
#include "core/navigation.hpp"
#include "core/shell_script.hpp"
#include "core/timestamp.hpp"
#include "core/try.hpp"

namespace quorvex {
namespace {

constexpr std::string_view kNewTabAddress = "quorvex://newtab";

std::unexpected<std::string> poisoned() {
    return std::unexpected(std::string(kPoisonedLockError));
}

const std::string kMainLabel(config::kMainWindowLabel);

// Lowers a flag however the scope is left, a thrown exception included.
class ClearOnExit {
  public:
    explicit ClearOnExit(std::atomic<bool>& flag) : flag_(flag) {}
    ClearOnExit(const ClearOnExit&) = delete;
    ClearOnExit& operator=(const ClearOnExit&) = delete;
    ~ClearOnExit() { flag_ = false; }

  private:
    std::atomic<bool>& flag_;
};

}  // namespace

std::string tabs_updated_script(const std::optional<std::string>& active,
                                const std::vector<TabInfo>& tabs) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& tab : tabs) {
        list.push_back(tab_info_sorted_json(tab));
    }
    const nlohmann::json payload{{"active", active ? nlohmann::json(*active) : nlohmann::json()},
                                 {"tabs", std::move(list)}};
    return shell_notification("onTabsUpdated", to_json_text(payload));
}

std::string tab_switched_script(const TabInfo& tab) {
    return shell_notification("onTabSwitched", to_json_text(tab_info_json(tab)));
}

TabManager::TabManager(AppState& state, WindowSystem& windows,
                       std::chrono::milliseconds navigation_pause)
    : state_(state), windows_(windows), navigation_pause_(navigation_pause) {}

Rect TabManager::current_tab_rect() const {
    return tab_rect(main_window_bounds(windows_.main_window_reading()));
}

std::expected<std::optional<std::string>, std::string> TabManager::active_id() {
    auto active = state_.active_tab.lock();
    if (!active) {
        return poisoned();
    }
    return **active;
}

std::expected<TabInfo, std::string> TabManager::create_tab(std::optional<std::string> url,
                                                           std::optional<bool> incognito) {
    TabInfo record;
    {
        // The counter stays locked until the record is in the list, so that two creations
        // never interleave and ids appear in the list in the order they were made.
        auto counter = state_.tab_counter.lock();
        if (!counter) {
            return poisoned();
        }
        **counter += 1;
        record = TabInfo{
            "tab-" + std::to_string(**counter),
            url.value_or(default_address_ ? default_address_() : std::string(kNewTabAddress)),
            "New Tab", incognito.value_or(false)};
        const Rect rect = current_tab_rect();
        const std::string location = load_uri(resolve_address(record.url));
        // The main thread builds the window while the counter is held. That wait is safe because
        // the main thread never takes a state lock: it only reads the cached window bounds
        // (under a lock of their own) and runs window operations.
        if (auto created = windows_.create_tab_window(record.id, location, rect, false); !created) {
            return std::unexpected("Tab create failed: " + created.error());
        }
        auto tabs = state_.tabs.lock();
        if (!tabs) {
            return poisoned();
        }
        (*tabs)->push_back(record);
    }
    QUORVEX_TRY(switch_tab(record.id));
    return record;
}

Status TabManager::switch_tab(const std::string& tab_id) {
    {
        const Rect rect = current_tab_rect();
        auto tabs = state_.tabs.lock();
        if (!tabs) {
            return poisoned();
        }
        for (const auto& tab : **tabs) {
            if (tab.id == tab_id && !tabs_covered_) {
                windows_.show_window_at(tab.id, rect);
            } else {
                windows_.hide_window(tab.id);
            }
        }
    }
    {
        auto active = state_.active_tab.lock();
        if (!active) {
            return poisoned();
        }
        **active = tab_id;
    }
    {
        auto tabs = state_.tabs.lock();
        if (!tabs) {
            return poisoned();
        }
        const auto found = std::ranges::find(**tabs, tab_id, &TabInfo::id);
        if (found != (*tabs)->end() && windows_.main_window_reading()) {
            windows_.run_script(kMainLabel, tab_switched_script(*found));
        }
    }
    push_tab_state();
    return {};
}

Status TabManager::close_tab(const std::string& tab_id) {
    windows_.destroy_window(tab_id);

    enum class Next { kOpenNewTab, kActivateLast, kNothing };
    Next next = Next::kNothing;
    std::string last_id;
    {
        auto tabs = state_.tabs.lock();
        if (!tabs) {
            return poisoned();
        }
        bool was_active = false;
        {
            // The active-tab lock is taken inside the tab-list lock: the order AppState gives.
            auto active = state_.active_tab.lock();
            if (!active) {
                return poisoned();
            }
            was_active = **active == tab_id;
        }
        std::erase_if(**tabs, [&](const TabInfo& tab) { return tab.id == tab_id; });
        // An empty list whose replacement is already being made counts as replaced: without
        // this, two closes of the last tab that overlap would each open a new tab.
        if ((*tabs)->empty() && !replacement_pending_.exchange(true)) {
            next = Next::kOpenNewTab;
        } else if (was_active && !(*tabs)->empty()) {
            next = Next::kActivateLast;
            last_id = (*tabs)->back().id;
        }
    }
    // A navigation of this tab that overlapped the close may have made a new window after the
    // first destruction; with the record gone, nothing would ever remove that window.
    windows_.destroy_window(tab_id);

    switch (next) {
        case Next::kOpenNewTab: {
            const ClearOnExit replacement_made{replacement_pending_};
            QUORVEX_TRY(create_tab(std::nullopt, std::nullopt));
            break;
        }
        case Next::kActivateLast:
            QUORVEX_TRY(switch_tab(last_id));
            push_tab_state();
            break;
        case Next::kNothing:
            push_tab_state();
            break;
    }
    return {};
}

void TabManager::push_tab_state() {
    std::optional<std::string> active;
    std::vector<TabInfo> copy;
    {
        auto tabs = state_.tabs.lock();
        if (!tabs) {
            return;
        }
        // Tab list, then active tab, as everywhere: both are read as one consistent picture.
        if (auto active_lock = state_.active_tab.lock()) {
            active = **active_lock;
        }
        copy = **tabs;
    }
    if (!windows_.main_window_reading()) {
        return;
    }
    windows_.run_script(kMainLabel, tabs_updated_script(active, copy));
}

void TabManager::announce_to_shell() {
    std::optional<TabInfo> active_tab;
    {
        auto tabs = state_.tabs.lock();
        if (!tabs) {
            return;
        }
        // Tab list, then active tab: the order AppState gives.
        auto active = state_.active_tab.lock();
        if (active && **active) {
            const auto found = std::ranges::find(**tabs, ***active, &TabInfo::id);
            if (found != (*tabs)->end()) {
                active_tab = *found;
            }
        }
    }
    if (active_tab && windows_.main_window_reading()) {
        windows_.run_script(kMainLabel, tab_switched_script(*active_tab));
    }
    push_tab_state();
}

void TabManager::refit_active_tab() {
    const Rect rect = current_tab_rect();
    std::optional<std::string> active;
    {
        auto active_lock = state_.active_tab.lock();
        if (!active_lock) {
            return;
        }
        active = **active_lock;
    }
    if (active) {
        windows_.fit_window(*active, rect);
    }
}

void TabManager::set_tabs_covered(bool covered) {
    tabs_covered_ = covered;
    const Rect rect = current_tab_rect();
    std::optional<std::string> active;
    if (auto active_lock = state_.active_tab.lock()) {
        active = **active_lock;
    }
    if (!active) {
        return;
    }
    if (covered) {
        windows_.hide_window(*active);
    } else {
        windows_.show_window_at(*active, rect);
    }
}

std::expected<bool, std::string> TabManager::is_listed(const std::string& tab_id) {
    auto tabs = state_.tabs.lock();
    if (!tabs) {
        return poisoned();
    }
    return std::ranges::find(**tabs, tab_id, &TabInfo::id) != (*tabs)->end();
}

Status TabManager::navigate_tab(const std::string& typed) {
    const std::optional<std::string> active = QUORVEX_TRY(active_id());
    if (!active) {
        return {};
    }
    const std::string& tab_id = *active;
    // switch_tab accepts any id as the active one. A window is only ever made for a tab in the
    // list: one for an unlisted id would be a window that no tab command can reach or close.
    if (!QUORVEX_TRY(is_listed(tab_id))) {
        return {};
    }
    const std::string target = normalize_input(trim_whitespace(typed));

    // The old window goes first; the pause lets the platform finish tearing it down before a
    // window with the same label is made. No lock is held across the pause.
    windows_.destroy_window(tab_id);
    std::this_thread::sleep_for(navigation_pause_);

    const Rect rect = current_tab_rect();
    const std::string location = load_uri(resolve_address(target));
    if (auto created = windows_.create_tab_window(tab_id, location, rect, !tabs_covered_);
        !created) {
        return std::unexpected("Navigation failed: " + created.error());
    }
    {
        auto tabs = state_.tabs.lock();
        if (!tabs) {
            return poisoned();
        }
        const auto found = std::ranges::find(**tabs, tab_id, &TabInfo::id);
        if (found == (*tabs)->end()) {
            // The tab was closed during the pause: its new window has no tab to belong to.
            windows_.destroy_window(tab_id);
            return {};
        }
        found->url = target;
        found->title = title_for_target(target);
    }
    if (target.starts_with("http")) {
        auto history = state_.history.lock();
        if (!history) {
            return poisoned();
        }
        append_history(**history, HistoryEntry{target, target, now_rfc3339_utc()});
    }
    push_tab_state();
    return {};
}

Status TabManager::reload() {
    const std::optional<std::string> active = QUORVEX_TRY(active_id());
    if (active) {
        windows_.reload_page(*active);
    }
    return {};
}

Status TabManager::run_in_active_tab(std::string_view script) {
    const std::optional<std::string> active = QUORVEX_TRY(active_id());
    if (active) {
        windows_.run_script(*active, std::string(script));
    }
    return {};
}

}  // namespace quorvex
