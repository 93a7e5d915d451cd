#include "engine/config.hpp"

#include <exception>
#include <set>

#include <nlohmann/json.hpp>

namespace quorvex::engine {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The parsed object, or nullopt when the text is not one JSON object alone or repeats a key
// at its top level. nlohmann's parser keeps the last of repeated keys silently, so repeats are
// caught while parsing; a leading byte-order mark, which it skips, is refused beforehand.
std::optional<nlohmann::json> parse_single_object(std::string_view text) {
    if (text.starts_with(kUtf8ByteOrderMark)) {
        return std::nullopt;
    }
    std::set<std::string> top_level_keys;
    bool repeated_key = false;
    const auto note_keys = [&](int depth, nlohmann::json::parse_event_t event,
                               nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1 &&
            !top_level_keys.insert(parsed.get<std::string>()).second) {
            repeated_key = true;
        }
        return true;
    };
    nlohmann::json value = nlohmann::json::parse(text, note_keys, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_object() || repeated_key) {
        return std::nullopt;
    }
    return value;
}

const nlohmann::json* find_field(const nlohmann::json& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> required_text(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = find_field(object, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

// Fills `config` from `object`; false when a field is missing or of the wrong type.
bool read_fields(const nlohmann::json& object, EngineConfig& config) {
    const auto active_id = required_text(object, "active_engine");
    const auto active = active_id ? parse_engine_kind(*active_id) : std::nullopt;
    const nlohmann::json* available = find_field(object, "independent_available");
    auto webview_version = required_text(object, "webview_version");
    auto independent_version = required_text(object, "independent_version");
    const nlohmann::json* last_switched = find_field(object, "last_switched");
    if (!active || available == nullptr || !available->is_boolean() || !webview_version ||
        !independent_version) {
        return false;
    }
    if (last_switched != nullptr && !last_switched->is_null() && !last_switched->is_string()) {
        return false;
    }
    config.active_engine = *active;
    config.independent_available = available->get<bool>();
    config.webview_version = *std::move(webview_version);
    config.independent_version = *std::move(independent_version);
    if (last_switched != nullptr && last_switched->is_string()) {
        config.last_switched = last_switched->get<std::string>();
    }
    return true;
}

}  // namespace

std::string_view engine_kind_id(EngineKind kind) {
    return kind == EngineKind::independent ? "independent" : "webview";
}

std::optional<EngineKind> parse_engine_kind(std::string_view id) {
    if (id == "webview") {
        return EngineKind::webview;
    }
    if (id == "independent") {
        return EngineKind::independent;
    }
    return std::nullopt;
}

EngineConfig decode_engine_config(std::string_view file_text) {
    // A damaged setting must never stop the browser from starting, so every fault, including
    // an allocation failure while parsing, falls back to the defaults.
    try {
        const auto object = parse_single_object(file_text);
        EngineConfig config;
        if (!object || !read_fields(*object, config)) {
            return {};
        }
        if (config.active_engine == EngineKind::independent) {
            config.active_engine = EngineKind::webview;
            config.independent_available = false;
        }
        return config;
    } catch (const std::exception&) {
        return {};
    }
}

std::string encode_engine_config(const EngineConfig& config) {
    nlohmann::ordered_json record;
    record["active_engine"] = engine_kind_id(config.active_engine);
    record["independent_available"] = config.independent_available;
    record["webview_version"] = config.webview_version;
    record["independent_version"] = config.independent_version;
    record["last_switched"] =
        config.last_switched ? nlohmann::ordered_json(*config.last_switched) : nullptr;
    return record.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace quorvex::engine
