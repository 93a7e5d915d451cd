// The engine setting decoder on arbitrary file contents. It never fails; a setting it accepts is
// one this build can run, and writing it out and reading it back gives the same setting.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/config.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvex::engine;
    using quorvex::fuzz::require;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const EngineConfig config = decode_engine_config(text);
    require(config.active_engine == EngineKind::webview,
            "a loaded setting never chooses an engine this build lacks");
    require(decode_engine_config(encode_engine_config(config)) == config,
            "a setting written out reads back the same");
    return 0;
}
