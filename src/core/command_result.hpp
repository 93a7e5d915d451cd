#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace quorvex {

// What every command answers: the compact JSON text of its value on success, or one error text
// that the page receives as the rejection of its promise. Handlers serialise their own values so
// that records keep their field order and assembled objects their byte-ordered keys.
using CommandResult = std::expected<std::string, std::string>;

// JSON that keeps the field order of record types (TabInfo, Bookmark, HistoryEntry).
using OrderedJson = nlohmann::ordered_json;

// Compact JSON text. Invalid UTF-8 in a string is replaced rather than thrown about, so that no
// text a page sent can make serialisation fail.
template <typename Json>
std::string to_json_text(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace quorvex
