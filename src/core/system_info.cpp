/*
 * Gathers the architecture and platform the browser was built for, the number of online processors
 * and the memory figures of /proc/meminfo, and turns them into the JSON object that the
 * system_info command answers with. system_info reads sysconf and the file afresh on each call.
 * parse_meminfo walks the text line by line and hands the MemTotal and MemAvailable values to
 * parse_kib_field, which turns kibibytes into bytes. The figures become whole gibibytes only when
 * the SystemInfo is built, and any read or parse failure leaves a figure at zero instead of
 * failing.
 */
#include "core/system_info.hpp"

#include <unistd.h>

#include <charconv>
#include <exception>
#include <limits>
#include <optional>
#include <string>

#include "core/files.hpp"

namespace quorvex {
namespace {

constexpr const char* kMeminfoPath = "/proc/meminfo";

std::string_view skip_blanks(std::string_view text) {
    const auto start = text.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

// The value of one "<digits> kB" field in bytes; nullopt for anything else, including a value
// too large to express in bytes.
std::optional<std::uint64_t> parse_kib_field(std::string_view field) {
    // Blanks after the colon are skipped first, because meminfo pads its values into a column and
    // from_chars does not accept a leading blank.
    field = skip_blanks(field);
    std::uint64_t kib = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), kib);
    if (error != std::errc{} || end == field.data()) {
        return std::nullopt;
    }
    field.remove_prefix(static_cast<std::size_t>(end - field.data()));
    const std::string_view unit = skip_blanks(field);
    // Only the unit kB is accepted; a trailing carriage return is allowed so that text with CRLF
    // line ends still parses.
    if (unit != "kB" && unit != "kB\r") {
        return std::nullopt;
    }
    // The check comes before the multiplication, so a value too large to express in bytes gives
    // nullopt instead of wrapping around.
    if (kib > std::numeric_limits<std::uint64_t>::max() / 1024) {
        return std::nullopt;
    }
    return kib * 1024;
}

}  // namespace

std::string_view build_target_arch() {
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    return "x86";
#elif defined(__arm__) || defined(_M_ARM)
    return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#elif defined(__powerpc64__)
    return "powerpc64";
#elif defined(__s390x__)
    return "s390x";
#elif defined(__loongarch64)
    return "loongarch64";
#elif defined(__mips64)
    return "mips64";
#elif defined(__mips__)
    return "mips";
#else
    return "unknown";
#endif
}

std::string_view build_target_platform() {
#if defined(__linux__)
    return "linux";
#elif defined(__APPLE__)
    return "macos";
#elif defined(_WIN32)
    return "windows";
#elif defined(__FreeBSD__)
    return "freebsd";
#elif defined(__OpenBSD__)
    return "openbsd";
#elif defined(__NetBSD__)
    return "netbsd";
#else
    return "unknown";
#endif
}

MemoryFigures parse_meminfo(std::string_view meminfo_text) {
    MemoryFigures figures;
    while (!meminfo_text.empty()) {
        const auto line_end = meminfo_text.find('\n');
        const std::string_view line = meminfo_text.substr(0, line_end);
        // Without a final newline, the last line runs to the end of the text, and the whole
        // remainder is consumed so that the loop ends.
        meminfo_text.remove_prefix(line_end == std::string_view::npos ? meminfo_text.size()
                                                                      : line_end + 1);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view name = line.substr(0, colon);
        std::uint64_t* target = name == "MemTotal"       ? &figures.total_bytes
                                : name == "MemAvailable" ? &figures.available_bytes
                                                         : nullptr;
        // A name that appears twice keeps the value from its last line, and a line that does not
        // parse resets that figure to zero.
        if (target != nullptr) {
            *target = parse_kib_field(line.substr(colon + 1)).value_or(0);
        }
    }
    return figures;
}

SystemInfo system_info() {
    // sysconf gives -1 when it cannot tell, and that becomes zero processors below.
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    // An unreadable file counts as an empty one, which leaves both figures at zero.
    const MemoryFigures memory =
        parse_meminfo(files::read_whole_file(kMeminfoPath).value_or(std::string()));
    return SystemInfo{
        .arch = build_target_arch(),
        .platform = build_target_platform(),
        .cpus = online > 0 ? static_cast<std::uint64_t>(online) : 0,
        .ram_gib = whole_gib(memory.total_bytes),
        .free_ram_gib = whole_gib(memory.available_bytes),
    };
}

nlohmann::json system_info_json(const SystemInfo& info) {
    return nlohmann::json{
        {"arch", info.arch},         {"cpus", info.cpus},     {"freeRamGB", info.free_ram_gib},
        {"platform", info.platform}, {"ramGB", info.ram_gib},
    };
}

CommandResult system_info_command(const nlohmann::json& /*args*/) {
    return to_json_text(system_info_json(system_info()));
}

}  // namespace quorvex
