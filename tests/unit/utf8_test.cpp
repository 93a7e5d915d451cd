#include "core/text/utf8.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utf8_samples.hpp"

namespace quorvex::text {
namespace {

TEST(Utf8Validation, RejectsEveryMalformedForm) {
    for (const auto& [bytes, valid] : test::kUtf8Samples) {
        EXPECT_EQ(is_valid_utf8(bytes), valid) << ::testing::PrintToString(std::string(bytes));
    }
    EXPECT_TRUE(is_valid_utf8(""));
}

// Each step reads one code point or one maximal malformed subpart; the byte that breaks a
// sequence is left for the next step. These offsets are what make every decoder built on the
// reader replace the same bytes.
TEST(Utf8Reading, EachStepConsumesOneCodePointOrOneMalformedSubpart) {
    struct Step {
        std::optional<char32_t> code_point;
        std::size_t next_index;
    };
    struct Case {
        std::string bytes;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a\xC3\xA9", {{U'a', 1}, {U'\u00E9', 3}}},
        {"\xF0\x9F\x98\x80!", {{U'\U0001F600', 4}, {U'!', 5}}},
        {"\xFF\x41", {{std::nullopt, 1}, {U'A', 2}}},
        {"\xE2\x82\x41", {{std::nullopt, 2}, {U'A', 3}}},
        {"\xE2\x82", {{std::nullopt, 2}}},
        {"\xED\xA0\x80", {{std::nullopt, 1}, {std::nullopt, 2}, {std::nullopt, 3}}},
        {"\xF0\x9F\xE2\x82\xAC", {{std::nullopt, 2}, {U'\u20AC', 5}}},
        {std::string("\0", 1), {{U'\0', 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        std::size_t index = 0;
        for (const Step& step : c.steps) {
            ASSERT_LT(index, c.bytes.size());
            EXPECT_EQ(read_code_point(c.bytes, index), step.code_point);
            EXPECT_EQ(index, step.next_index);
        }
        EXPECT_EQ(index, c.bytes.size());
    }
}

TEST(Utf8Encoding, EveryLengthRoundTrips) {
    const std::u32string text = U"a\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF";
    const std::string bytes = encode_utf8(text);
    EXPECT_EQ(bytes,
              "a\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF");
    EXPECT_EQ(decode_utf8(bytes), text);
    EXPECT_TRUE(is_valid_utf8(bytes));
}

}  // namespace
}  // namespace quorvex::text
