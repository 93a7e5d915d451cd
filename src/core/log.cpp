/*
 * Builds two stderr loggers, one for the host target and one for page loads, each with its own
 * level worked out from one filter text, and keeps the pair behind a mutex. The first call to
 * host() or pages() before init_from_environment builds the pair with no filter, so only errors
 * are written. init_from_environment then replaces the whole pair from QUORVEX_LOG and
 * QUORVEX_LOG_STYLE. Callers get shared pointers, so a pointer taken before a re-init keeps
 * logging through the logger it was given.
 */
#include "core/log.hpp"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/stdout_color_sinks.h>

#include "core/config.hpp"

namespace quorvex::log {
namespace {

// Only spaces and tabs are stripped, so " quorvex_browser = debug " compares as "quorvex_browser"
// and "debug".
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Case-insensitive, so "WARN" gives warn. Only these six words are levels: "warning" is not one,
// and as a bare word it is treated as a target name.
std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lower == "off")
        return spdlog::level::off;
    if (lower == "error")
        return spdlog::level::err;
    if (lower == "warn")
        return spdlog::level::warn;
    if (lower == "info")
        return spdlog::level::info;
    if (lower == "debug")
        return spdlog::level::debug;
    if (lower == "trace")
        return spdlog::level::trace;
    return std::nullopt;
}

// Matches whole "::" segments: "quorvex_browser" covers itself and "quorvex_browser::pages" but
// not "quorvex_browserx".
bool covers(std::string_view directive_target, std::string_view target) {
    if (target.substr(0, directive_target.size()) != directive_target) {
        return false;
    }
    const std::string_view rest = target.substr(directive_target.size());
    return rest.empty() || rest.starts_with("::");
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Taken when the program is loaded, before main runs: the reference for page-load times.
const auto g_started = std::chrono::steady_clock::now();

constexpr std::string_view kPagesTarget = "quorvex_browser::pages";

struct Loggers {
    std::shared_ptr<spdlog::logger> host;
    std::shared_ptr<spdlog::logger> pages;
};

std::shared_ptr<spdlog::logger> make_logger(std::string_view target, Style style,
                                            spdlog::level::level_enum level) {
    const auto mode = style == Style::kAlways  ? spdlog::color_mode::always
                      : style == Style::kNever ? spdlog::color_mode::never
                                               : spdlog::color_mode::automatic;
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
    auto logger = std::make_shared<spdlog::logger>(std::string(target), sink);
    // Times are formatted in UTC to match the literal Z in the pattern; %^ and %$ mark the
    // coloured span around the level name.
    logger->set_pattern("[%Y-%m-%dT%H:%M:%S.%fZ %^%-5l%$ %n] %v", spdlog::pattern_time_type::utc);
    logger->set_level(level);
    // Trace is the lowest level, so every message that passes the logger's level is flushed at
    // once.
    logger->flush_on(spdlog::level::trace);
    return logger;
}

Loggers make_loggers(std::optional<std::string_view> filter, Style style) {
    return Loggers{make_logger(config::kLogTarget, style, level_for(filter, config::kLogTarget)),
                   make_logger(kPagesTarget, style, level_for(filter, kPagesTarget))};
}

std::mutex g_logger_mutex;
std::optional<Loggers> g_loggers;

// Call only with g_logger_mutex held; on first use without init it builds the error-only pair.
const Loggers& loggers_locked() {
    if (!g_loggers) {
        g_loggers = make_loggers(std::nullopt, Style::kAuto);
    }
    return *g_loggers;
}

}  // namespace

spdlog::level::level_enum level_for(std::optional<std::string_view> filter,
                                    std::string_view target) {
    if (!filter) {
        return spdlog::level::err;
    }
    // general comes from bare level words, and the last one wins. specific comes from the longest
    // covering target name, and the >= test gives a tie to the later directive.
    std::optional<spdlog::level::level_enum> general;
    std::optional<spdlog::level::level_enum> specific;
    std::size_t specific_length = 0;
    std::string_view rest = *filter;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view directive = trim(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (directive.empty()) {
            continue;
        }
        const std::size_t equals = directive.find('=');
        if (equals == std::string_view::npos) {
            // A bare word is either a level for everything or a target to log in full.
            if (auto level = parse_level(directive)) {
                general = level;
            } else if (covers(directive, target) && directive.size() >= specific_length) {
                specific = spdlog::level::trace;
                specific_length = directive.size();
            }
            continue;
        }
        const std::string_view name = trim(directive.substr(0, equals));
        const auto level = parse_level(trim(directive.substr(equals + 1)));
        // A directive whose level does not parse is ignored entirely, even when its name covers
        // the target.
        if (level && covers(name, target) && name.size() >= specific_length) {
            specific = level;
            specific_length = name.size();
        }
    }
    // Example: "warn,quorvex_browser=debug" gives quorvex_browser::pages debug, because a covering
    // name beats a bare level. "quorvex_browser=info,quorvex_browser::pages=off" turns pages off
    // while the host stays at info.
    return specific.value_or(general.value_or(spdlog::level::off));
}

Style style_from(std::optional<std::string_view> text) {
    // Compared exactly, so "Always" or an unset variable falls back to automatic colour.
    if (text == "always")
        return Style::kAlways;
    if (text == "never")
        return Style::kNever;
    return Style::kAuto;
}

void init_from_environment() {
    const auto filter = environment("QUORVEX_LOG");
    const auto style = environment("QUORVEX_LOG_STYLE");
    // Both loggers are built before the lock is taken, so the mutex is held only for the swap.
    Loggers loggers =
        make_loggers(filter ? std::optional<std::string_view>(*filter) : std::nullopt,
                     style_from(style ? std::optional<std::string_view>(*style) : std::nullopt));
    std::lock_guard<std::mutex> lock(g_logger_mutex);
    g_loggers = std::move(loggers);
}

std::shared_ptr<spdlog::logger> host() {
    std::lock_guard<std::mutex> lock(g_logger_mutex);
    return loggers_locked().host;
}

std::shared_ptr<spdlog::logger> pages() {
    std::lock_guard<std::mutex> lock(g_logger_mutex);
    return loggers_locked().pages;
}

long long milliseconds_since_start() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 g_started)
        .count();
}

}  // namespace quorvex::log
