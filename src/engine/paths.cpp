#include "engine/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace quorvex::engine {
namespace {

constexpr const char* kApplicationFolder = "quorvex-browser";
constexpr const char* kConfigFileName = "engine.json";

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// The home directory that the user database records for the current user. The buffer grows
// when the record does not fit, as getpwuid_r asks.
std::optional<std::string> home_from_user_database() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    constexpr std::size_t kLargestBuffer = 1 << 20;
    while (true) {
        passwd record{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &record, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < kLargestBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_dir == nullptr) {
            return std::nullopt;
        }
        return std::string(found->pw_dir);
    }
}

bool is_usable(const std::optional<std::string>& value) {
    return value && !value->empty();
}

// The folder under which applications keep their data, following the XDG base directory rules:
// a relative $XDG_DATA_HOME is invalid there and must be ignored.
std::filesystem::path data_home(const EngineEnvironment& environment) {
    if (is_usable(environment.xdg_data_home) && environment.xdg_data_home->front() == '/') {
        return *environment.xdg_data_home;
    }
    std::optional<std::string> home = environment.home;
    if (!is_usable(home) && environment.user_database_home) {
        home = environment.user_database_home();
    }
    if (!is_usable(home)) {
        return ".";
    }
    return std::filesystem::path(*home) / ".local" / "share";
}

}  // namespace

EngineEnvironment current_engine_environment() {
    return EngineEnvironment{
        .xdg_data_home = environment_variable("XDG_DATA_HOME"),
        .home = environment_variable("HOME"),
        .user_database_home = home_from_user_database,
    };
}

std::filesystem::path engine_config_path(const EngineEnvironment& environment) {
    return data_home(environment) / kApplicationFolder / kConfigFileName;
}

}  // namespace quorvex::engine
