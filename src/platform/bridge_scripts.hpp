#pragma once

// The page bridge's script world and message channel. The two halves of the bridge are the
// script files scripts/page_bridge.js and scripts/privileged_bridge.js, embedded when built.

#include "generated/page_bridge_script.hpp"
#include "generated/privileged_bridge_script.hpp"

namespace quorvex::platform {

inline constexpr const char* kBridgeWorld = "quorvex-bridge";
inline constexpr const char* kBridgeChannel = "quorvex";

}  // namespace quorvex::platform
