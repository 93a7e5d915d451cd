#pragma once

// The rendering-engine setting as it is kept on disk, and its conversion to and from text.
// Nothing here touches the file system, so every rule about what a file may contain can be
// checked on plain strings.

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::engine {

enum class EngineKind {
    // The operating system's own web view, always present.
    webview,
    // The alternative engine, which this build does not include.
    independent,
};

std::string_view engine_kind_id(EngineKind kind);

// "webview" or "independent", compared exactly; any other text is not an engine.
std::optional<EngineKind> parse_engine_kind(std::string_view id);

// The fields are declared in the order they are written to the file.
struct EngineConfig {
    EngineKind active_engine = EngineKind::webview;
    bool independent_available = false;
    std::string webview_version = "system";
    std::string independent_version = "not compiled";
    std::optional<std::string> last_switched;

    bool operator==(const EngineConfig&) const = default;
};

// The setting stored in `file_text`, or the defaults when the text is not exactly one JSON object
// with the four required fields of the right types (last_switched may be absent or null), with
// no repeated key and nothing but white space after it. Malformed UTF-8 anywhere in the text makes
// it unreadable too: the JSON parser refuses it. A stored "independent" is turned back
// into the web view, because this build cannot run the alternative engine.
EngineConfig decode_engine_config(std::string_view file_text);

// The file's text: two-space indentation, one key per line, fields in declaration order,
// last_switched written as null when there is none, and no newline at the end.
std::string encode_engine_config(const EngineConfig& config);

}  // namespace quorvex::engine
