/*
 * Checks how log::level_for turns a filter text into the level of one named target, and how
 * log::style_from maps a colour setting to a Style.
 */
#include "core/log.hpp"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

// With no filter, the level is err; empty text or any filter without a match gives off. Target
// names match only exactly and case-sensitively, so a parent or child path does not count. A
// directive for the target beats a bare level in either order, a bare target name means trace, and
// spaces and the case of the level are ignored.
TEST(Log, FilterTextGivesTheHostTargetItsLevel) {
    using spdlog::level::level_enum;
    struct Case {
        std::optional<std::string_view> filter;
        level_enum expected;
    };
    const Case cases[] = {
        {std::nullopt, level_enum::err},
        {"quorvex_browser=info", level_enum::info},
        {"quorvex_browser=debug", level_enum::debug},
        {"QUORVEX_BROWSER=info", level_enum::off},
        {"info", level_enum::info},
        {"warn,quorvex_browser=trace", level_enum::trace},
        {"quorvex_browser=trace,warn", level_enum::trace},
        {"quorvex=info", level_enum::off},
        {"quorvex_browser::tabs=debug", level_enum::off},
        {"quorvex_browser", level_enum::trace},
        {"other=debug", level_enum::off},
        {"", level_enum::off},
        {"quorvex_browser=nonsense", level_enum::off},
        {" quorvex_browser = Info ", level_enum::info},
        {"quorvex_browser=off", level_enum::off},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(log::level_for(c.filter, "quorvex_browser"), c.expected)
            << (c.filter ? *c.filter : "<unset>");
    }
}

TEST(Log, StyleTextChoosesColours) {
    EXPECT_EQ(log::style_from("always"), log::Style::kAlways);
    EXPECT_EQ(log::style_from("never"), log::Style::kNever);
    EXPECT_EQ(log::style_from("auto"), log::Style::kAuto);
    EXPECT_EQ(log::style_from(std::nullopt), log::Style::kAuto);
    // Any text it does not know falls back to kAuto.
    EXPECT_EQ(log::style_from("sometimes"), log::Style::kAuto);
}

}  // namespace
}  // namespace quorvex
