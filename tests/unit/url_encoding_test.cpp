#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core/text/utf8.hpp"
#include "core/url/percent_encoding.hpp"
#include "core/url/punycode.hpp"

namespace quorvex::url {
namespace {

TEST(UrlUtf8, MalformedSequencesBecomeOneReplacementEach) {
    const struct {
        std::string bytes;
        std::u32string decoded;
    } cases[] = {
        {"abc", U"abc"},
        {"\xC3\xA4", U"\u00E4"},
        {"\xF0\x9F\x92\xA9", U"\U0001F4A9"},
        {"\xFF", U"\uFFFD"},
        {"\xC0\xAF", U"\uFFFD\uFFFD"},  // overlong form of "/"
        {"\xE2\x82", U"\uFFFD"},        // truncated at the end
        {"\xE2\x82"
         "a",
         U"\uFFFDa"},                                       // truncated before an ASCII byte
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xEF\xBB\xBFx", U"\uFEFFx"},                      // a byte order mark is kept
        {std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::decode_utf8(c.bytes), c.decoded);
    }
    EXPECT_EQ(text::encode_utf8(U"\u00E4\U0001F4A9"), "\xC3\xA4\xF0\x9F\x92\xA9");
}

TEST(UrlPercentEncoding, SetsAndDecoding) {
    std::string out;
    append_percent_encoded(out, U'\u00E4', EncodeSet::C0Control);
    append_percent_encoded(out, U' ', EncodeSet::Fragment);
    append_percent_encoded(out, U'\'', EncodeSet::Query);
    append_percent_encoded(out, U'\'', EncodeSet::SpecialQuery);
    append_percent_encoded(out, U'?', EncodeSet::Path);
    append_percent_encoded(out, U'^', EncodeSet::Path);
    append_percent_encoded(out, U'^', EncodeSet::Userinfo);
    EXPECT_EQ(out, "%C3%A4%20'%27%3F^%5E");
    EXPECT_EQ(percent_decode("%41%4a%zz%4%"), "AJ%zz%4%");
}

// The one percent-decoder serves URL hosts and the page origin's paths alike, so its edges are
// pinned here: escapes at the very end, escapes that fall one character short, and a % that
// starts an escape right after a % that does not.
TEST(UrlPercentDecoding, EscapesAndNearMisses) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"%41", "A"},
        {"x%41", "xA"},
        {"%4a%4A", "JJ"},
        {"%", "%"},
        {"%4", "%4"},
        {"x%4", "x%4"},
        {"%%41", "%A"},
        {"%G1%1G", "%G1%1G"},
        {"%2541", "%41"},
        {"%00", std::string("\0", 1)},
        {"%C3%A9", "\xC3\xA9"},
        {"%e2%82", "\xE2\x82"},
        {"caf\xC3\xA9%20", "caf\xC3\xA9 "},
    };
    for (const auto& [encoded, decoded] : cases) {
        EXPECT_EQ(percent_decode(encoded), decoded) << encoded;
    }
}

TEST(UrlPercentDecoding, EveryEncodedByteDecodesToItself) {
    std::string every_byte;
    std::string encoded;
    for (int byte = 0; byte < 256; ++byte) {
        every_byte.push_back(static_cast<char>(byte));
        append_percent_encoded_byte(encoded, static_cast<unsigned char>(byte));
    }
    EXPECT_EQ(encoded.substr(0, 12), "%00%01%02%03");
    EXPECT_EQ(encoded.substr(encoded.size() - 6), "%FE%FF");
    EXPECT_EQ(percent_decode(encoded), every_byte);
}

TEST(UrlPunycode, KnownEncodingsRoundTrip) {
    const struct {
        std::u32string decoded;
        std::string encoded;
    } cases[] = {
        {U"\u00FC", "tda"},
        {U"b\u00FCcher", "bcher-kva"},
        {U"\u00DF", "zca"},
        {U"\u2603", "n3h"},
        {U"abc", "abc-"},
        // Repeated and interleaved code points, where every delta depends on earlier positions.
        {U"a\u00E4\u4E2Db\u20ACa\u4E2D\u00E4\u00E4", "aba-qlaca3608cuc8dda"},
        {U"\u4E2Da\u4E2Da\u20AC\u00FC", "aa-yka1653act1cba"},
        {U"\u00FC\u00FC\u00FCa\u20AC\u20AC\u00FC", "a-dhaaab5879ba"},
        {U"\U0001F4A9x\u00E9\U0001F4A9\u00E9", "x-bgaa55822cca"},
        {U"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(punycode_encode(c.decoded), c.encoded);
        EXPECT_EQ(punycode_decode(c.encoded), c.decoded) << c.encoded;
    }
}

TEST(UrlPunycode, RandomLabelsRoundTrip) {
    const char32_t alphabet[] = {U'a', U'-', U'0', 0x80, 0xE4, 0x4E2D, 0x4E2E, 0xFFFD, 0x1F4A9};
    std::uint32_t state = 12345;
    for (int round = 0; round < 2000; ++round) {
        std::u32string label;
        state = state * 1103515245 + 12345;
        const std::uint32_t length = (state >> 16) % 40;
        for (std::uint32_t i = 0; i < length; ++i) {
            state = state * 1103515245 + 12345;
            label.push_back(alphabet[(state >> 16) % std::size(alphabet)]);
        }
        SCOPED_TRACE("round " + std::to_string(round));
        const auto encoded = punycode_encode(label);
        EXPECT_TRUE(encoded.has_value());
        if (!encoded.has_value()) {
            continue;
        }
        EXPECT_EQ(punycode_decode(*encoded), label) << *encoded;
    }
}

TEST(UrlPunycode, MalformedInputIsRejectedWithoutOverflow) {
    const char* bad[] = {
        "-x",                 // a leading delimiter starts no basic part
        "ls8h=",              // "=" is not a digit
        "99999999999999999",  // far beyond U+10FFFF
        "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz",
        "bcher-t",       // the number ends without its last digit
        "\xC3\xA4-tda",  // a non-ASCII basic part
    };
    for (const char* input : bad) {
        EXPECT_EQ(punycode_decode(input), std::nullopt) << input;
    }
}

}  // namespace
}  // namespace quorvex::url
