// The exception boundary and the error-passing idiom every handler and callback relies on.

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/entry_guard.hpp"
#include "core/try.hpp"

namespace quorvex {
namespace {

TEST(EntryGuard, AnswersTheBodysValueOrTheFailure) {
    using Answer = std::expected<int, std::string>;
    struct Case {
        const char* name;
        std::function<Answer()> body;
        Answer expected;
    };
    const std::vector<Case> cases = {
        {"a value", [] { return Answer(7); }, Answer(7)},
        {"its own error passes through", [] { return Answer(std::unexpected("no tab")); },
         Answer(std::unexpected("no tab"))},
        {"a standard exception", []() -> Answer { throw std::runtime_error("disk on fire"); },
         Answer(std::unexpected("loading failed: disk on fire"))},
        {"anything else thrown", []() -> Answer { throw 42; },
         Answer(std::unexpected("loading failed: an unknown exception"))},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(guard_entry("loading", row.body), row.expected);
    }
}

TEST(EntryGuard, WrapsPlainResultsAndVoidBodies) {
    const auto value = guard_entry("counting", [] { return 3; });
    static_assert(std::is_same_v<decltype(value), const std::expected<int, std::string>>);
    EXPECT_EQ(value, 3);

    int ran = 0;
    EXPECT_TRUE(guard_entry("a task", [&] { ++ran; }).has_value());
    EXPECT_EQ(ran, 1);
    const auto failed = guard_entry("a task", [] { throw std::bad_alloc(); });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "a task failed: std::bad_alloc");
}

std::expected<int, std::string> parse_digit(char c) {
    if (c < '0' || c > '9') {
        return std::unexpected(std::string("not a digit: ") + c);
    }
    return c - '0';
}

std::expected<void, std::string> require_even(int n) {
    if (n % 2 != 0) {
        return std::unexpected(std::string("odd"));
    }
    return {};
}

// Uses the idiom on a value and on a void result, with a comma inside the expression.
std::expected<int, std::string> sum_of_even_digits(char a, char b) {
    const int first = QUORVEX_TRY(parse_digit(a));
    const int second = QUORVEX_TRY([&, b] { return parse_digit(b); }());
    QUORVEX_TRY(require_even(first + second));
    return first + second;
}

TEST(TryIdiom, PassesTheFirstErrorOnAndYieldsValuesOtherwise) {
    EXPECT_EQ(sum_of_even_digits('3', '5'), 8);
    EXPECT_EQ(sum_of_even_digits('x', '5'), std::unexpected("not a digit: x"));
    EXPECT_EQ(sum_of_even_digits('3', 'y'), std::unexpected("not a digit: y"));
    EXPECT_EQ(sum_of_even_digits('3', '4'), std::unexpected("odd"));
}

}  // namespace
}  // namespace quorvex
