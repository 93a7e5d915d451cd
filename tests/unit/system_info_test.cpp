/*
 * Tests the pieces behind the system-info command: rounding bytes down to whole GiB, reading
 * MemTotal and MemAvailable from meminfo text, writing the five-key JSON text, and the live
 * command on this machine. The parser cases feed text from the meminfo helper, so every reading is
 * made with unrelated figures on the lines around it.
 */
#include "core/system_info.hpp"

#include <cstdint>
#include <limits>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

namespace quorvex {
namespace {

// The shape of the real file, trimmed: the figures the parser must not confuse with the two it
// reads sit around them.
std::string meminfo(std::string_view total_line, std::string_view available_line) {
    // MemFree, Buffers, SwapTotal and HugePages_Total are decoys; a parser that matched loosely
    // would pick one of them up.
    std::string text;
    text += total_line;
    text += "MemFree:         4194304 kB\n";
    text += available_line;
    text += "Buffers:          123456 kB\nSwapTotal:      99999999 kB\nHugePages_Total:       0\n";
    return text;
}

TEST(SystemInfo, WholeGibRoundsDownAtTheByte) {
    constexpr std::uint64_t gib = std::uint64_t{1} << 30;
    // Division floors: 17179869183 is one byte short of 16 GiB and gives 15, and the largest
    // 64-bit value divided by 2^30 gives 2^34 - 1.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 0},
        {gib - 1, 0},
        {gib, 1},
        {17179869183, 15},
        {17179869184, 16},
        {std::numeric_limits<std::uint64_t>::max(), (std::uint64_t{1} << 34) - 1},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(whole_gib(bytes), expected) << bytes << " bytes";
    }
}

TEST(SystemInfo, MeminfoFiguresAreReadInBytes) {
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t total_bytes;
        std::uint64_t available_bytes;
    };
    // A kB figure times 1024 gives bytes: 16777216 kB is 17179869184 bytes. A figure that is
    // missing, malformed, without "kB" or too large to multiply by 1024 reads as 0; the other
    // figure is still read.
    const Case cases[] = {
        {"16 GiB total, 8 GiB available",
         meminfo("MemTotal:       16777216 kB\n", "MemAvailable:    8388608 kB\n"), 17179869184,
         8589934592},
        {"one kB short of 1 GiB available",
         meminfo("MemTotal:       16777215 kB\n", "MemAvailable:    1048575 kB\n"),
         16777215ull * 1024, 1048575ull * 1024},
        // MemFree is present in the text; it must not stand in for the missing MemAvailable.
        {"MemAvailable missing", meminfo("MemTotal:       16777216 kB\n", ""), 17179869184, 0},
        {"MemTotal missing", meminfo("", "MemAvailable:    8388608 kB\n"), 0, 8589934592},
        {"figures in any order, last line without newline",
         "MemAvailable:    2097152 kB\nMemTotal:       4194304 kB", 4294967296, 2147483648},
        {"names that merely start like the wanted ones",
         "MemTotalHuge: 5 kB\nxMemTotal: 7 kB\nMemAvailableSoon: 9 kB\n", 0, 0},
        {"value that is not a number", meminfo("MemTotal: lots kB\n", "MemAvailable: 12ab kB\n"), 0,
         0},
        {"value without its unit", "MemTotal: 16777216\nMemAvailable: 8388608 MB\n", 0, 0},
        {"value too large for bytes", "MemTotal: 18446744073709551615 kB\n", 0, 0},
        {"garbage", "\x01\xff not a meminfo file at all\n::::\n", 0, 0},
        {"empty", "", 0, 0},
    };
    for (const auto& c : cases) {
        const MemoryFigures figures = parse_meminfo(c.text);
        EXPECT_EQ(figures.total_bytes, c.total_bytes) << c.name;
        EXPECT_EQ(figures.available_bytes, c.available_bytes) << c.name;
    }
}

TEST(SystemInfo, JsonTextHasTheFiveKeysInByteOrder) {
    const SystemInfo info{
        .arch = "x86_64", .platform = "linux", .cpus = 8, .ram_gib = 16, .free_ram_gib = 5};
    // Keys come out in byte order, so "freeRamGB" sorts before "platform" and lowercase "ramGB"
    // comes last.
    EXPECT_EQ(to_json_text(system_info_json(info)),
              R"({"arch":"x86_64","cpus":8,"freeRamGB":5,"platform":"linux","ramGB":16})");
}

TEST(SystemInfo, CommandReportsThisMachineWithIntegerFigures) {
    const CommandResult result = system_info_command(nlohmann::json::object());
    // ASSERT stops the test here, so the result is never dereferenced when it holds an error.
    ASSERT_TRUE(result.has_value()) << result.error();
    // Digits only: a figure written as 15.99 or 1.6e1 would not match.
    const std::regex shape(
        R"(\{"arch":"[a-z0-9_]+","cpus":\d+,"freeRamGB":\d+,"platform":"[a-z]+","ramGB":\d+\})");
    ASSERT_TRUE(std::regex_match(*result, shape)) << *result;

    const auto value = nlohmann::json::parse(*result);
#if defined(__x86_64__)
    EXPECT_EQ(value["arch"], "x86_64");
#elif defined(__aarch64__)
    EXPECT_EQ(value["arch"], "aarch64");
#endif
#if defined(__linux__)
    EXPECT_EQ(value["platform"], "linux");
    // /proc/meminfo exists on every Linux system, so zero here means it was not read.
    EXPECT_GT(value["ramGB"].get<std::uint64_t>(), 0u);
#endif
    // Holds whether meminfo was read or not, since a figure that was not read is zero.
    EXPECT_LE(value["freeRamGB"].get<std::uint64_t>(), value["ramGB"].get<std::uint64_t>());
    EXPECT_EQ(value["cpus"].get<std::uint64_t>(), std::thread::hardware_concurrency());
}

}  // namespace
}  // namespace quorvex
