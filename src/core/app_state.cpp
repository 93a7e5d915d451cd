#include "core/app_state.hpp"

namespace quorvex {

OrderedJson tab_info_json(const TabInfo& tab) {
    OrderedJson object = OrderedJson::object();
    object["id"] = tab.id;
    object["url"] = tab.url;
    object["title"] = tab.title;
    object["incognito"] = tab.incognito;
    return object;
}

nlohmann::json tab_info_sorted_json(const TabInfo& tab) {
    return nlohmann::json{
        {"id", tab.id}, {"incognito", tab.incognito}, {"title", tab.title}, {"url", tab.url}};
}

OrderedJson bookmark_json(const Bookmark& bookmark) {
    OrderedJson object = OrderedJson::object();
    object["title"] = bookmark.title;
    object["url"] = bookmark.url;
    object["ts"] = bookmark.ts;
    return object;
}

}  // namespace quorvex
