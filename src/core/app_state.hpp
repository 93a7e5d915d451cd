#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/command_result.hpp"
#include "core/guarded.hpp"

namespace quorvex {

struct TabInfo {
    std::string id;
    std::string url;
    std::string title;
    bool incognito = false;

    bool operator==(const TabInfo&) const = default;
};

// Bookmarks and history entries share one shape: a title, the address and when it was made.
struct Bookmark {
    std::string title;
    std::string url;
    std::string ts;

    bool operator==(const Bookmark&) const = default;
};
using HistoryEntry = Bookmark;

// The one shared state record. Each field has its own lock; where two are held together they
// are taken in the order tab_counter, tabs, active_tab. The bookmark and history locks are only
// ever taken alone.
struct AppState {
    Guarded<std::uint32_t> tab_counter{0};
    Guarded<std::vector<TabInfo>> tabs;
    Guarded<std::optional<std::string>> active_tab;
    Guarded<std::vector<Bookmark>> bookmarks;
    Guarded<std::vector<HistoryEntry>> history;
};

// Record JSON keeps the field order: id, url, title, incognito.
OrderedJson tab_info_json(const TabInfo& tab);
// Inside the tab-list push the same keys are written in alphabetical order.
nlohmann::json tab_info_sorted_json(const TabInfo& tab);
OrderedJson bookmark_json(const Bookmark& bookmark);

}  // namespace quorvex
