/*
 * Checks three pieces of navigation: how typed text becomes an address or a search, which title a
 * target gets, and how history is trimmed when it grows too long.
 */
#include "core/navigation.hpp"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

TEST(Navigation, NormalizeInputFollowsTheFirstRuleThatApplies) {
    const std::string search = search_prefix();
    struct Case {
        const char* typed;
        std::string expected;
    };
    const Case cases[] = {
        {"", search_home()},
        {"   ", search_home()},
        {"abc.def", "https://abc.def"},
        {"  https://abc.def:8080/a/b?c=d  ", "https://abc.def:8080/a/b?c=d"},
        {"http://x", "http://x"},
        {"quorvex://games", "quorvex://games"},
        {"QUORVEX://GAMES", search + "QUORVEX%3A%2F%2FGAMES"},
        {"HTTPS://abc.def", "https://HTTPS://abc.def"},
        {"hello world", search + "hello%20world"},
        {"a.b c", search + "a.b%20c"},
        {"localhost:3000", search + "localhost%3A3000"},
        {"\xC3\x9C"
         "ber",
         search + "%C3%9Cber"},
        {"a+b&c=d/e?f#g", search + "a%2Bb%26c%3Dd%2Fe%3Ff%23g"},
        {"-_~AZaz09 x", search + "-_~AZaz09%20x"},
        {"javascript:alert(1)", search + "javascript%3Aalert%281%29"},
        {"javascript:alert(document.cookie)", "https://javascript:alert(document.cookie)"},
        {"\xC2\xA0"
         "abc.def\xE3\x80\x80",
         "https://abc.def"},
        {"\tabc.def\n", "https://abc.def"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_input(trim_whitespace(c.typed)), c.expected) << '"' << c.typed << '"';
    }
}

TEST(Navigation, TitleIsTheHostOfWebAddressesAndTheNameOfInternalOnes) {
    struct Case {
        const char* target;
        const char* title;
    };
    const Case cases[] = {
        {"https://abc.def", "abc.def"},
        {"https://abc.def:8080/a/b?c=d", "abc.def:8080"},
        {"http://x.y/", "x.y"},
        {"https://www.google.com/search?q=a%2Fb", "www.google.com"},
        {"https://https://abc.def/x", "abc.def"},
        {"quorvex://games", "games"},
        {"quorvex://terms", "terms"},
        {"https://javascript:alert(1)", "javascript:alert(1)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(title_for_target(c.target), c.title) << c.target;
    }
}

TEST(Navigation, HistoryDropsTheOldestThousandOnceFull) {
    struct Case {
        std::size_t before;
        std::size_t after;
    };
    // With 5000 entries, adding one drops the oldest 1000: 5000 + 1 - 1000 = 4001. Only one trim
    // happens per append, so 5500 entries become 4501.
    for (const Case c : {Case{0, 1}, Case{4999, 5000}, Case{5000, 4001}, Case{5500, 4501}}) {
        SCOPED_TRACE(std::to_string(c.before) + " entries before");
        std::vector<HistoryEntry> history;
        for (std::size_t i = 0; i < c.before; ++i) {
            history.push_back({"old", std::to_string(i), "ts"});
        }
        append_history(history, {"new", "new", "ts"});
        EXPECT_EQ(history.size(), c.after) << c.before;
        EXPECT_EQ(history.back().url, "new");
        if (c.before >= kHistoryLimit) {
            EXPECT_EQ(history.front().url, std::to_string(kHistoryTrim)) << "oldest ones went";
        }
    }
}

}  // namespace
}  // namespace quorvex
