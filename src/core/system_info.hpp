#pragma once

// Facts about the machine the browser runs on, for the page that shows them. The figures are
// read afresh on every call so that free memory is current, and reading them never fails: a
// figure the system does not report counts as zero.

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/command_result.hpp"

namespace quorvex {

// The two memory figures of /proc/meminfo that the page shows, in bytes.
struct MemoryFigures {
    std::uint64_t total_bytes = 0;
    // MemAvailable rather than MemFree: the kernel's estimate of what can be allocated without
    // swapping, which counts reclaimable caches that MemFree leaves out.
    std::uint64_t available_bytes = 0;
};

struct SystemInfo {
    std::string_view arch;
    std::string_view platform;
    std::uint64_t cpus = 0;
    std::uint64_t ram_gib = 0;
    std::uint64_t free_ram_gib = 0;
};

// The processor architecture and operating system the browser was built for.
std::string_view build_target_arch();
std::string_view build_target_platform();

// Reads the text of /proc/meminfo. A line that is missing or not of the form
// "<name>: <digits> kB" leaves its figure at zero.
MemoryFigures parse_meminfo(std::string_view meminfo_text);

// Whole gibibytes in `bytes`, rounded down.
constexpr std::uint64_t whole_gib(std::uint64_t bytes) {
    return bytes >> 30;
}

// The figures of this machine right now.
SystemInfo system_info();

// {"arch","cpus","freeRamGB","platform","ramGB"}, keys in byte order, all figures integers.
nlohmann::json system_info_json(const SystemInfo& info);

// system_info: takes no arguments and never fails.
CommandResult system_info_command(const nlohmann::json& args);

}  // namespace quorvex
