#include "engine/config.hpp"

#include <exception>
#include <set>

#include <nlohmann/json.hpp>

namespace quorvex::engine {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Length of the UTF-8 sequence that starts with `lead`, or 0 when `lead` cannot start one.
int sequence_length(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// The allowed range of the byte after `lead`. Narrowing it for these four lead bytes is what
// rules out overlong forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
std::pair<unsigned char, unsigned char> second_byte_range(unsigned char lead) {
    switch (lead) {
        case 0xE0:
            return {0xA0, 0xBF};
        case 0xED:
            return {0x80, 0x9F};
        case 0xF0:
            return {0x90, 0xBF};
        case 0xF4:
            return {0x80, 0x8F};
        default:
            return {0x80, 0xBF};
    }
}

bool is_continuation(unsigned char byte) {
    return byte >= 0x80 && byte <= 0xBF;
}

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

bool is_valid_utf8(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        const int length = sequence_length(lead);
        if (length == 0 || bytes.size() - at < static_cast<std::size_t>(length)) {
            return false;
        }
        if (length > 1) {
            const auto [low, high] = second_byte_range(lead);
            const auto second = static_cast<unsigned char>(bytes[at + 1]);
            if (second < low || second > high) {
                return false;
            }
            for (int i = 2; i < length; ++i) {
                if (!is_continuation(static_cast<unsigned char>(bytes[at + i]))) {
                    return false;
                }
            }
        }
        at += static_cast<std::size_t>(length);
    }
    return true;
}

EngineConfig decode_engine_config(std::string_view file_text) {
    // A damaged setting must never stop the browser from starting, so every fault, including
    // an allocation failure while parsing, falls back to the defaults.
    try {
        if (!is_valid_utf8(file_text)) {
            return {};
        }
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
