#pragma once

// The process-wide logger. Its level comes from QUORVEX_LOG in target=level syntax (for example
// "quorvex_browser=info" or "warn,quorvex_browser=debug"); its colours from QUORVEX_LOG_STYLE
// ("auto", "always" or "never"). With QUORVEX_LOG unset only errors are written.

#include <memory>
#include <optional>
#include <string_view>

#include <spdlog/spdlog.h>

namespace quorvex::log {

enum class Style { kAuto, kAlways, kNever };

// The level that a filter text gives the named target. The most specific directive whose target
// is the name itself or a parent of it ("quorvex_browser" covers "quorvex_browser::tabs") wins;
// a bare level applies to every target. A filter that names nothing matching turns logging off.
spdlog::level::level_enum level_for(std::optional<std::string_view> filter,
                                    std::string_view target);
Style style_from(std::optional<std::string_view> text);

// Sets up the logger from the environment. Safe to call more than once.
void init_from_environment();

// The host's logger (target "quorvex_browser"); usable before init, when it writes errors only.
std::shared_ptr<spdlog::logger> host();

// The page-load logger (target "quorvex_browser::pages"): one debug line per finished load.
std::shared_ptr<spdlog::logger> pages();

// Milliseconds since the program was loaded.
long long milliseconds_since_start();

}  // namespace quorvex::log
