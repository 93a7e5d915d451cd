#pragma once

// Where the engine setting lives. The environment is passed in, so that the rules can be
// checked without changing the process's own environment.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quorvex::engine {

struct EngineEnvironment {
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    // The current user's home directory from the user database. Asked only when $HOME does not
    // help, because the lookup can go out to a network directory service.
    std::function<std::optional<std::string>()> user_database_home;
};

// The environment of this process.
EngineEnvironment current_engine_environment();

// $XDG_DATA_HOME/quorvex-browser/engine.json when that variable holds an absolute path, else
// <home>/.local/share/quorvex-browser/engine.json, and ./quorvex-browser/engine.json when there
// is no home directory at all.
std::filesystem::path engine_config_path(const EngineEnvironment& environment);

}  // namespace quorvex::engine
