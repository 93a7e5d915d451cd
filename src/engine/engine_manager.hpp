#pragma once

// The rendering-engine manager: which engine the browser uses, and the commands that report and
// change it. The manager keeps nothing in memory; every command reads the setting file anew, so
// that several windows and processes always agree on it.
//
// The command handlers use this process's environment to find the file. The functions that take
// a path are the same operations on a file of the caller's choosing.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/command_result.hpp"
#include "engine/config.hpp"

namespace quorvex::engine {

// Whether the alternative engine is part of this build. It never is: the CMake option
// QUORVEX_WITH_INDEPENDENT_ENGINE that would add it stops the configure step, because this
// source tree does not contain that engine.
inline constexpr bool kIndependentCompiled = false;

// The largest setting file that is read. A valid one takes a few hundred bytes; anything larger
// is treated as damaged without being read, because the commands that load it run on the main
// thread, and reading a file of gigabytes there would freeze the interface and fill the memory.
inline constexpr std::size_t kLargestEngineFile = 64 * 1024;

// The setting stored at `path`, or the defaults when there is none, it is damaged or it is
// larger than kLargestEngineFile. Never fails and never logs.
EngineConfig load_engine_config(const std::filesystem::path& path);

// Stores `config` at `path`, replacing the old file in one step; the operating system's
// description of the fault when that is not possible.
std::expected<void, std::string> save_engine_config(const std::filesystem::path& path,
                                                    const EngineConfig& config);

// The status object that get_engine_status reports for `config`.
nlohmann::json engine_status(const EngineConfig& config);

// get_engine_status, switch_engine and get_engine_build_info on the setting file at `path`.
CommandResult engine_status_at(const std::filesystem::path& path);
CommandResult switch_engine_at(const std::filesystem::path& path, std::string_view engine_id);
CommandResult engine_build_info();

}  // namespace quorvex::engine

namespace quorvex {

// get_engine_status(): a JSON text holding the compact JSON of the status object, because the
// page expects a string it parses itself.
CommandResult get_engine_status_command(const nlohmann::json& args);

// switch_engine(engineId: string).
CommandResult switch_engine_command(const nlohmann::json& args);

// get_engine_build_info(): what this build contains; reads no file.
CommandResult get_engine_build_info_command(const nlohmann::json& args);

}  // namespace quorvex
