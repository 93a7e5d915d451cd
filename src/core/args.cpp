/*
 * Reads typed values out of a command's argument object and turns each fault into one rejection
 * text naming the command and key. find returns null both for a missing key and for args that are
 * not an object, so required readers report such keys as missing. The optional readers also treat
 * JSON null as absent. boolean builds on optional_bool and text_map on object, and decode_text_map
 * is shared with nested decoders.
 */
#include "core/args.hpp"

#include "core/try.hpp"

namespace quorvex {
std::string_view json_type_name(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "a boolean";
        case nlohmann::json::value_t::string:
            return "a string";
        case nlohmann::json::value_t::array:
            return "an array";
        case nlohmann::json::value_t::object:
            return "an object";
        // Every other type, including all the number kinds, is named "a number".
        default:
            return "a number";
    }
}

ArgReader::ArgReader(std::string_view command, const nlohmann::json& args)
    : command_(command), args_(args) {}

// For example, error("url", "expected a string, found null") in create_tab gives "invalid args
// `url` for command `create_tab`: expected a string, found null".
std::string ArgReader::error(std::string_view key, std::string_view what) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ +
           "`: " + std::string(what);
}

const nlohmann::json* ArgReader::find(std::string_view key) const {
    // Args that are not an object read as empty, so each key comes out missing rather than as a
    // type fault.
    if (!args_.is_object()) {
        return nullptr;
    }
    const auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
}

std::expected<std::string, std::string> ArgReader::text(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        // The missing-key text repeats the command and key, for example "command switch_tab
        // missing required key tabId" after the common prefix.
        return std::unexpected(
            error(key, "command " + command_ + " missing required key " + std::string(key)));
    }
    // A present null is rejected here as a type fault, whereas optional_text treats it as absent.
    if (!value->is_string()) {
        return std::unexpected(
            error(key, "expected a string, found " + std::string(json_type_name(*value))));
    }
    return value->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> ArgReader::optional_text(
    std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr || value->is_null()) {
        return std::optional<std::string>();
    }
    if (!value->is_string()) {
        return std::unexpected(
            error(key, "expected a string, found " + std::string(json_type_name(*value))));
    }
    return std::optional<std::string>(value->get<std::string>());
}

std::expected<std::optional<bool>, std::string> ArgReader::optional_bool(
    std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr || value->is_null()) {
        return std::optional<bool>();
    }
    if (!value->is_boolean()) {
        return std::unexpected(
            error(key, "expected a boolean, found " + std::string(json_type_name(*value))));
    }
    return std::optional<bool>(value->get<bool>());
}

std::expected<bool, std::string> ArgReader::boolean(std::string_view key) const {
    const std::optional<bool> value = QUORVEX_TRY(optional_bool(key));
    // A missing key and a null value both arrive here as empty and are reported as missing.
    if (!value) {
        return std::unexpected(
            error(key, "command " + command_ + " missing required key " + std::string(key)));
    }
    return *value;
}

std::expected<nlohmann::json, std::string> ArgReader::object(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        return std::unexpected(
            error(key, "command " + command_ + " missing required key " + std::string(key)));
    }
    if (!value->is_object()) {
        return std::unexpected(
            error(key, "expected an object, found " + std::string(json_type_name(*value))));
    }
    // Returns a copy, so the caller keeps no reference into args_.
    return *value;
}

std::expected<std::map<std::string, std::string>, std::string> ArgReader::text_map(
    std::string_view key) const {
    const nlohmann::json value = QUORVEX_TRY(object(key));
    auto decoded = decode_text_map(value);
    if (!decoded) {
        // The rejection names the key but not which value inside it failed.
        return std::unexpected(error(key, "expected an object whose values are all strings"));
    }
    return *std::move(decoded);
}

std::optional<std::map<std::string, std::string>> decode_text_map(const nlohmann::json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    std::map<std::string, std::string> result;
    for (const auto& [key, item] : value.items()) {
        // A single non-string value, including null or a number, rejects the whole map.
        if (!item.is_string()) {
            return std::nullopt;
        }
        result.emplace(key, item.get<std::string>());
    }
    return result;
}

}  // namespace quorvex
