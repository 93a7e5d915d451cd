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

// Runs a handler's body so that no exception (in practice only allocation failure) escapes
// it; a thrown exception becomes the command's error text.
template <typename Body>
CommandResult answer_without_throwing(std::string_view command, Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& error) {
        return std::unexpected(std::string(command) + " failed: " + error.what());
    }
}

}  // namespace quorvex
