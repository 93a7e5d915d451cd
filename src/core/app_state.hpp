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

// A saved bookmark: its title, its address and when it was saved (RFC 3339 text).
struct Bookmark {
    std::string title;
    std::string url;
    std::string ts;

    bool operator==(const Bookmark&) const = default;
};

// A visited web page: its title, its address and when it was visited (RFC 3339 text). The same
// shape as a bookmark, but a record of its own: the two lists are kept and bounded differently.
struct HistoryEntry {
    std::string title;
    std::string url;
    std::string ts;

    bool operator==(const HistoryEntry&) const = default;
};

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
// Both records keep their field order: title, url, ts.
OrderedJson record_json(const Bookmark& bookmark);
OrderedJson record_json(const HistoryEntry& entry);

}  // namespace quorvex
