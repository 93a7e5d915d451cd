/*
 * Answers the engine commands by reading the setting file anew on each call. The path-taking
 * functions do the work, and the handlers in the outer namespace only find the path from this
 * process's environment and pass the arguments on. Loading falls back to the defaults whenever the
 * file cannot be used, so a status request does not fail. The file is written only when a switch
 * actually changes the active engine.
 */
#include "engine/engine_manager.hpp"

#include <exception>
#include <utility>

#include "core/args.hpp"
#include "core/files.hpp"
#include "core/timestamp.hpp"
#include "core/try.hpp"
#include "engine/paths.hpp"

namespace quorvex::engine {
namespace {

// Returned whenever the independent engine is requested; switch_engine_at does not consult
// kIndependentCompiled before choosing it.
constexpr std::string_view kNotCompiledError =
    "The independent engine is not compiled into this build. Rebuild with: "
    "cmake -S . -B build -DQUORVEX_WITH_INDEPENDENT_ENGINE=ON";

// This is the only entry that depends on the setting: its status is "active" when the web view is
// the active engine, otherwise "available".
nlohmann::json webview_entry(EngineKind active) {
    return {
        {"compatibility", "100%"},
        {"description",
         "Uses system browser engine \u2014 WebView2 on Windows, WebKit on macOS/Linux. 100% "
         "website compatibility. Every site works perfectly."},
        {"id", engine_kind_id(EngineKind::webview)},
        {"independence", "Uses Microsoft/Apple engine"},
        {"name", "System WebView"},
        {"recommended", true},
        {"speed", "fast"},
        {"status", active == EngineKind::webview ? "active" : "available"},
    };
}

// Its status is "not_compiled" whatever the setting holds, so it takes no argument.
nlohmann::json independent_entry() {
    return {
        {"compatibility", "70-80%"},
        {"description",
         "A browser engine built fully independently of the large platform vendors. About "
         "70-80% of websites work with it today, and compatibility is growing rapidly."},
        {"id", engine_kind_id(EngineKind::independent)},
        {"independence", "100% independent"},
        {"name", "Quorvex Independent Engine"},
        {"recommended", false},
        {"speed", "fast"},
        {"status", "not_compiled"},
    };
}

// When the web view is already active, nothing is written, so last_switched keeps its old value
// and no restart is asked for.
CommandResult switch_to_webview(const std::filesystem::path& path) {
    EngineConfig config = load_engine_config(path);
    if (config.active_engine == EngineKind::webview) {
        return to_json_text(nlohmann::json{{"restart_required", false}, {"switched", false}});
    }
    // Loading turns a stored "independent" into the web view in this build, so this is only
    // reached by a build that can run the alternative engine. It stays so that the switch back
    // behaves the same in every build.
    config.active_engine = EngineKind::webview;
    // The time is recorded only together with an actual change of engine.
    config.last_switched = now_rfc3339_utc();
    QUORVEX_TRY(save_engine_config(path, config));
    return to_json_text(nlohmann::json{{"restart_required", true}, {"switched", true}});
}

std::filesystem::path current_config_path() {
    return engine_config_path(current_engine_environment());
}

}  // namespace

// The catch also covers exceptions thrown by reading or decoding, so a caller on the main thread
// gets the defaults instead of an exception.
EngineConfig load_engine_config(const std::filesystem::path& path) {
    try {
        const auto text = files::read_whole_file(path, kLargestEngineFile);
        return text ? decode_engine_config(*text) : EngineConfig{};
    } catch (const std::exception&) {
        return {};
    }
}

std::expected<void, std::string> save_engine_config(const std::filesystem::path& path,
                                                    const EngineConfig& config) {
    return files::write_file_atomically(path, encode_engine_config(config));
}

nlohmann::json engine_status(const EngineConfig& config) {
    return {
        {"active", engine_kind_id(config.active_engine)},
        {"engines", {webview_entry(config.active_engine), independent_entry()}},
        {"independent_available", config.independent_available},
        {"independent_compiled", kIndependentCompiled},
        {"independent_version", config.independent_version},
        {"last_switched",
         config.last_switched ? nlohmann::json(*config.last_switched) : nlohmann::json()},
        {"webview_version", config.webview_version},
    };
}

CommandResult engine_status_at(const std::filesystem::path& path) {
    // The status is encoded twice: first as compact JSON, then that text as a JSON string, so
    // {"active":"webview",...} is answered as "{\"active\":\"webview\",...}".
    const std::string status_text = to_json_text(engine_status(load_engine_config(path)));
    return to_json_text(nlohmann::json(status_text));
}

// Checks run in this order. An unknown id such as "WebView" (the comparison is exact) gives
// "Unknown: WebView". A request for "independent" is refused without touching the file. Only
// "webview" reaches the setting file.
CommandResult switch_engine_at(const std::filesystem::path& path, std::string_view engine_id) {
    const auto kind = parse_engine_kind(engine_id);
    if (!kind) {
        return std::unexpected("Unknown: " + std::string(engine_id));
    }
    if (*kind == EngineKind::independent) {
        return std::unexpected(std::string(kNotCompiledError));
    }
    return switch_to_webview(path);
}

// The build type is a fixed text, and nothing here reads the setting file.
CommandResult engine_build_info() {
    return to_json_text(
        nlohmann::json{{"build_type", "release"}, {"independent_compiled", kIndependentCompiled}});
}

}  // namespace quorvex::engine

namespace quorvex {

CommandResult get_engine_status_command(const nlohmann::json& /*args*/) {
    return engine::engine_status_at(engine::current_config_path());
}

CommandResult switch_engine_command(const nlohmann::json& args) {
    // An error from reading the engineId argument becomes the command's answer before any setting
    // path is worked out.
    const auto engine_id = QUORVEX_TRY(ArgReader("switch_engine", args).text("engineId"));
    return engine::switch_engine_at(engine::current_config_path(), engine_id);
}

CommandResult get_engine_build_info_command(const nlohmann::json& /*args*/) {
    return engine::engine_build_info();
}

}  // namespace quorvex
