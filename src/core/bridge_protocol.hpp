#pragma once

// The messages that reach the host from the privileged half of the page bridge. That half runs
// in a script world pages cannot reach, reads its own frame's origin, and sends one JSON text
// per call: {"origin": ..., "kind": "invoke" | "framework", "name": ..., "args": {...}}.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvex {

struct BridgeCall {
    enum class Kind { kInvoke, kFramework };
    std::string origin;
    Kind kind = Kind::kInvoke;
    std::string name;
    nlohmann::json args = nlohmann::json::object();
};

// Largest message accepted; a page cannot make the host parse more than this per call.
inline constexpr std::size_t kBridgeMessageLimit = 64 * 1024 * 1024;

// Deepest nesting of arrays and objects accepted in one call.
inline constexpr std::size_t kBridgeNestingLimit = 256;

std::expected<BridgeCall, std::string> parse_bridge_message(std::string_view text);

// The rejection a frame from any other origin receives; nothing of the call is run.
inline constexpr std::string_view kForeignOriginError =
    "this page is not allowed to call the browser";

}  // namespace quorvex
