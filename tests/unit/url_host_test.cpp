#include "core/url/host.hpp"

#include <optional>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "core/url/punycode.hpp"
#include "core/url/url.hpp"

namespace quorvex::url {
namespace {

struct HostCase {
    std::string input;
    std::optional<std::string> host;  // nullopt when the URL must fail to parse
};

// Each input is used as the host of an http URL, so the whole host path runs: percent-decoding,
// domain to ASCII, the forbidden code point check and the numeric-last-label rule.
void expect_hosts(std::span<const HostCase> cases) {
    for (const auto& c : cases) {
        const auto url = parse("http://" + c.input + "/");
        const auto host = url ? url->host : std::nullopt;
        EXPECT_EQ(host, c.host) << "host input \"" << c.input << "\"";
    }
}

TEST(UrlHost, Ipv4InEveryNotation) {
    const HostCase cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"127.1", "127.0.0.1"},
        {"127.0.0.1.", "127.0.0.1"},
        {"0x7f.1", "127.0.0.1"},
        {"0X7F.0.0.01", "127.0.0.1"},
        {"0177.0.0.1", "127.0.0.1"},
        {"00000000000000000000000001", "0.0.0.1"},
        {"1.256", "1.0.1.0"},
        {"4294967295", "255.255.255.255"},
        {"0xffffffff", "255.255.255.255"},
        {"0x", "0.0.0.0"},
        {"4294967296", std::nullopt},
        {"256.1.1.1", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.2.3.09", std::nullopt},
        {"1..2", std::nullopt},
        {"999999999999999999999999999999", std::nullopt},
        {"0x100000000000000000000000001", std::nullopt},
        {"foo.09", std::nullopt},
        {"foo.0x", std::nullopt},
        // A numeric label that is not the last one does not make an address.
        {"1.2.3.4.com", "1.2.3.4.com"},
        {"09.com", "09.com"},
    };
    expect_hosts(cases);
}

TEST(UrlHost, Ipv6ParsingAndCompression) {
    const HostCase cases[] = {
        {"[::1]", "[::1]"},
        {"[::]", "[::]"},
        {"[0:0:0:0:0:0:0:0]", "[::]"},
        {"[1:0:0:0:0:0:0:1]", "[1::1]"},
        {"[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]"},
        {"[1:0:0:2:0:0:3:4]", "[1::2:0:0:3:4]"},
        {"[1:0:2:3:4:5:6:7]", "[1:0:2:3:4:5:6:7]"},
        {"[0001:02:003:0004::]", "[1:2:3:4::]"},
        {"[ABCD::EF]", "[abcd::ef]"},
        {"[::ffff:192.168.0.1]", "[::ffff:c0a8:1]"},
        {"[1:2:3:4:5:6:1.2.3.4]", "[1:2:3:4:5:6:102:304]"},
        {"[1:2:3:4:5:6:7:8:9]", std::nullopt},
        {"[1:2:3:4:5:6:7]", std::nullopt},
        {"[1::2::3]", std::nullopt},
        {"[:1]", std::nullopt},
        {"[1:]", std::nullopt},
        {"[12345::]", std::nullopt},
        {"[::1.2.3]", std::nullopt},
        {"[::1.2.3.4.5]", std::nullopt},
        {"[::01.2.3.4]", std::nullopt},
        {"[::256.0.0.1]", std::nullopt},
        {"[1:2:3:4:5:6:7:1.2.3.4]", std::nullopt},
        {"[::1", std::nullopt},
        {"[]", std::nullopt},
    };
    expect_hosts(cases);
}

TEST(UrlHost, DomainsAndForbiddenCodePoints) {
    const HostCase cases[] = {
        {"EXAMPLE.com", "example.com"},
        {"%65xample.com", "example.com"},
        {"ex%00ample", std::nullopt},
        {"ex%25ample", std::nullopt},
        {"a b", std::nullopt},
        {"a<b", std::nullopt},
        {"a^b", std::nullopt},
        {"a%7Cb", std::nullopt},
        {"ab--c.-x-", "ab--c.-x-"},
        {"a..b.", "a..b."},
        {"%", std::nullopt},
        {"%zz", std::nullopt},
        {"a$b_c", "a$b_c"},
    };
    expect_hosts(cases);
}

TEST(UrlHost, InternationalDomainNames) {
    const HostCase cases[] = {
        {"Bücher.example", "xn--bcher-kva.example"},
        {"faß.de", "xn--fa-hia.de"},
        {"ς.gr", "xn--3xa.gr"},
        {"ＧＯＯ.com", "goo.com"},
        {"%EF%BC%A7oo.com", "goo.com"},
        {"example。com", "example.com"},
        {"a\u00ADb", "ab"},
        {"☃.net", "xn--n3h.net"},
        {"xn--zca.com", "xn--zca.com"},
        {"XN--ZCA.com", "xn--zca.com"},
        {"xn--", std::nullopt},
        {"xn--a.com", std::nullopt},
        {"xn--abc-.com", std::nullopt},
        {"xn--xn--zca-.com", std::nullopt},
        {"\u0301a.com", std::nullopt},
        {"a\uFFFDb", std::nullopt},
        {"%FF.com", std::nullopt},
        {"ab\u200Dc", std::nullopt},
        {"\u05D0\u05D1.com", "xn--4dbc.com"},
        {"0\u00E0.\u05D0", std::nullopt},
        {"a\u05D0", std::nullopt},
        {"ab－－c", "ab--c"},
        {"ｘｎ--zca", "xn--zca"},
    };
    expect_hosts(cases);
}

// A URL host has no DNS length limit, and a long non-ASCII label must convert as one piece, its
// composing sequences included.
TEST(UrlHost, LongInternationalLabelsHaveNoLengthLimit) {
    std::string cjk;
    // The leading "x" puts a combining accent or a vowel jamo where the first chunk would end,
    // so a cut there would keep it from composing with the letter before it.
    std::string decomposed = "x";
    std::string jamo = "x";
    for (int i = 0; i < 10; ++i) {
        cjk += "中文网站";
    }
    for (int i = 0; i < 70; ++i) {
        decomposed += "e\u0301";
        jamo += "\u1100\u1161";
    }
    const HostCase cases[] = {
        {std::string(70, 'a') + "ü.com", "xn--" + std::string(70, 'a') + "-tih.com"},
        {cjk, "xn--fiqaaaaaaaaa3686dbabbbbbbbb4175icacccccccc0556adadddddddd"},
        {decomposed, "xn--x-bg" + std::string(70, 'a')},
        {jamo, "xn--x-3x5e" + std::string(69, 'a')},
    };
    expect_hosts(cases);
}

// The STD3 ASCII rules are off for URL hosts, so ASCII punctuation that is not a forbidden host
// code point is valid inside a non-ASCII label and goes into its Punycode as it is; a label that
// mapping leaves all ASCII is written without "xn--". Characters assigned in Unicode 15 are valid.
// The bidi and joiner rules and the Punycode checks still refuse what they always did.
// Labels of more than a thousand code points take a different path through the conversion; the
// mapping and every check must still apply there.
TEST(UrlHost, VeryLongLabelsAreMappedCheckedAndEncoded) {
    std::string lower;
    std::string upper;
    for (int i = 0; i < 1100; ++i) {
        lower += "\u00FC";
        upper += "\u00DC";
    }
    const auto host = parse("http://" + upper + ".com/");
    ASSERT_TRUE(host.has_value());
    ASSERT_TRUE(host->host.has_value());
    EXPECT_EQ(host->host, parse("http://" + lower + ".com/")->host);
    ASSERT_TRUE(host->host->starts_with("xn--"));
    const std::string label = host->host->substr(4, host->host->size() - 4 - 4);
    EXPECT_EQ(punycode_decode(label), std::u32string(1100, U'\u00FC'));

    const HostCase refused[] = {
        {lower + "a\u200D", std::nullopt},  // a joiner with no virama before it
        {lower + "\u05D0", std::nullopt},   // left-to-right and right-to-left in one label
        {lower + "\uFFFD", std::nullopt},   // a disallowed code point
        {"\u0301" + lower, std::nullopt},   // a leading combining mark
    };
    expect_hosts(refused);
}

TEST(UrlHost, PunctuationRecentCharactersAndTheRulesThatStillApply) {
    const HostCase cases[] = {
        {"\u00FC!", "xn--!-dha"},
        {"\u00FC+=~,", "xn--+=~,-zra"},
        {"\u3231", "xn--()-z88d"},  // maps to "(株)"
        {")-\uFEFF", ")-"},
        {"\u0C95\u0CF3", "xn--nsc2q"},     // U+0CF3 is new in Unicode 15
        {"\U0001FAE8", "xn--929h"},        // so is U+1FAE8
        {"\u0CF3", std::nullopt},          // a combining mark may not start a label
        {"a\u0627", std::nullopt},         // left-to-right and right-to-left in one label
        {"\u0661", std::nullopt},          // an Arabic digit with no right-to-left letter
        {"1.\u064A", "1.xn--mhb"},         // an ASCII label is outside the bidi rule
        {"\u00E9!.\u05D0", std::nullopt},  // but a non-ASCII one must end in a letter or digit
        {"xn--a-", std::nullopt},
        {"xn--a-.com", std::nullopt},
    };
    expect_hosts(cases);
}

TEST(UrlHost, OpaqueHostsOfNonSpecialSchemes) {
    const struct {
        const char* input;
        std::optional<std::string> host;
    } cases[] = {
        {"sc://games", "games"}, {"sc://GAMES", "GAMES"},    {"sc://ü", "%C3%BC"},
        {"sc://%41", "%41"},     {"sc://a b", std::nullopt}, {"sc://a^b", std::nullopt},
        {"sc://[::1]", "[::1]"}, {"sc://1.2", "1.2"},        {"sc://", ""},
    };
    for (const auto& c : cases) {
        const auto url = parse(c.input);
        EXPECT_EQ(url ? url->host : std::nullopt, c.host) << c.input;
    }
}

TEST(UrlHost, Ipv4SerializationAndEndsInNumber) {
    EXPECT_EQ(serialize_ipv4(0), "0.0.0.0");
    EXPECT_EQ(serialize_ipv4(0xC0A80001), "192.168.0.1");
    EXPECT_TRUE(ends_in_number(U"a.1"));
    EXPECT_TRUE(ends_in_number(U"a.0x1f."));
    EXPECT_TRUE(ends_in_number(U"a.0x"));
    EXPECT_FALSE(ends_in_number(U"a.0xg"));
    EXPECT_FALSE(ends_in_number(U"1.a"));
    EXPECT_FALSE(ends_in_number(U"."));
}

}  // namespace
}  // namespace quorvex::url
