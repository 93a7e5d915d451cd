/*
 * Serialises the shared state records to JSON: tabs either in declared field order or in
 * alphabetical key order, and bookmarks and history entries through one title, url, ts builder.
 */
#include "core/app_state.hpp"

namespace quorvex {

OrderedJson tab_info_json(const TabInfo& tab) {
    // OrderedJson keeps insertion order, so the order of these assignments is the output order.
    OrderedJson object = OrderedJson::object();
    object["id"] = tab.id;
    object["url"] = tab.url;
    object["title"] = tab.title;
    object["incognito"] = tab.incognito;
    return object;
}

nlohmann::json tab_info_sorted_json(const TabInfo& tab) {
    // Plain nlohmann::json keeps its keys sorted, giving id, incognito, title, url whatever order
    // is written here.
    return nlohmann::json{
        {"id", tab.id}, {"incognito", tab.incognito}, {"title", tab.title}, {"url", tab.url}};
}

namespace {

OrderedJson titled_record_json(const std::string& title, const std::string& url,
                               const std::string& ts) {
    OrderedJson object = OrderedJson::object();
    object["title"] = title;
    object["url"] = url;
    object["ts"] = ts;
    return object;
}

}  // namespace

OrderedJson record_json(const Bookmark& bookmark) {
    return titled_record_json(bookmark.title, bookmark.url, bookmark.ts);
}

OrderedJson record_json(const HistoryEntry& entry) {
    return titled_record_json(entry.title, entry.url, entry.ts);
}

}  // namespace quorvex
