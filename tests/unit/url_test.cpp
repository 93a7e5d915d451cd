/*
 * Checks the URL parser against two shared conformance suites read from JSON files and against
 * hand-written tables of inputs and expected hrefs. For each suite entry, check_url_case parses
 * the optional base and then the input, and compares each expected component through the
 * kComponents table. The two suite tests count passes, print a tally and let each failing case
 * report its own message without stopping the loop. The hand-written tests feed HrefCase tables to
 * expect_hrefs, which compares parse_href output. A final test builds random inputs and requires
 * every href the parser produces to reparse to itself.
 */
#include "core/url/url.hpp"

#include <cstdint>
#include <fstream>
#include <iostream>
#include <set>
#include <span>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/url_conformance.hpp"

namespace quorvex::url {
namespace {

using nlohmann::json;

using test::load_conformance_file;

// Cases that this implementation cannot pass, by input, each with the reason. Keep it short.
const std::set<std::string> kKnownUrlExceptions = {};

// Pairs a JSON key of a suite entry with a function that reads the matching text from a parsed
// Url, so every component can be compared in one loop.
struct Component {
    const char* key;
    std::string (*get)(const Url&);
};

// The order of this table is the order in which mismatches appear in the problem text. Note that
// "host" is read through host_and_port() and "port" through port_text().
const Component kComponents[] = {
    {"href", [](const Url& u) { return u.href(); }},
    {"origin", [](const Url& u) { return u.origin(); }},
    {"protocol", [](const Url& u) { return u.protocol(); }},
    {"username", [](const Url& u) { return u.username; }},
    {"password", [](const Url& u) { return u.password; }},
    {"host", [](const Url& u) { return u.host_and_port(); }},
    {"hostname", [](const Url& u) { return u.hostname(); }},
    {"port", [](const Url& u) { return u.port_text(); }},
    {"pathname", [](const Url& u) { return u.pathname(); }},
    {"search", [](const Url& u) { return u.search(); }},
    {"hash", [](const Url& u) { return u.hash(); }},
};

// Runs one case and returns a description of every way the result differs from the expected
// one; empty when the case passes.
std::string check_url_case(const json& entry) {
    const auto input = entry.at("input").get<std::string>();
    // The base is used only when it is a JSON string; an absent or null base means the input is
    // parsed with no base at all.
    std::optional<Url> base;
    if (entry.contains("base") && entry.at("base").is_string()) {
        base = parse(entry.at("base").get<std::string>());
        // A base that fails to parse makes the case fail with its own message, even when the entry
        // expects the input to fail.
        if (!base) {
            return "base does not parse";
        }
    }
    // The pointer refers into the optional above, which outlives the call.
    const auto url = parse(input, base ? &*base : nullptr);
    const bool expect_failure = entry.value("failure", false);
    // Entered when failure is expected or parsing failed; the case passes only if both agree. With
    // failure true and no Url the result is ""; with failure false and no Url it is "failed to
    // parse"; with failure true and a Url it reports that href.
    if (expect_failure || !url) {
        return expect_failure == !url.has_value()
                   ? ""
                   : (url ? "parsed as " + url->href() + " but should fail" : "failed to parse");
    }
    // Each mismatch appends text such as ` port="81" expected "";`, so an empty string still means
    // the case passed.
    std::string problems;
    for (const auto& component : kComponents) {
        // Entries may list only some components; keys that are absent are not checked.
        if (!entry.contains(component.key)) {
            continue;
        }
        // nlohmann's get throws if the expected value is not a string, which gtest reports as an
        // error in this test.
        const auto expected = entry.at(component.key).get<std::string>();
        const auto actual = component.get(*url);
        if (actual != expected) {
            problems += std::string(" ") + component.key + "=\"" + actual + "\" expected \"" +
                        expected + "\";";
        }
    }
    return problems;
}

TEST(UrlConformance, EveryCaseOfTheSharedUrlSuite) {
    const auto cases = load_conformance_file("urltestdata.json");
    // ASSERT ends the test here, so the loop below never runs on a missing suite file.
    ASSERT_TRUE(cases.has_value()) << "missing " << QUORVEX_CONFORMANCE_DIR
                                   << "/url/urltestdata.json, the URL conformance suite that is "
                                      "kept in the repository";
    int total = 0;
    int passed = 0;
    for (const auto& entry : *cases) {
        if (!entry.is_object()) {
            continue;  // a comment line
        }
        const auto input = entry.at("input").get<std::string>();
        // Listed exceptions are left out of total, so the printed ratio covers only the cases that
        // were checked.
        if (kKnownUrlExceptions.contains(input)) {
            continue;
        }
        ++total;
        const std::string problems = check_url_case(entry);
        // The base is printed with dump(), so an absent base shows as null rather than as an empty
        // string.
        EXPECT_EQ(problems, "") << "input \"" << input << "\" base "
                                << entry.value("base", json()).dump();
        passed += problems.empty() ? 1 : 0;
    }
    // RecordProperty stores the counts in gtest's result report next to the printed line.
    RecordProperty("passed", passed);
    RecordProperty("total", total);
    std::cout << "URL conformance: " << passed << "/" << total << " passed, "
              << kKnownUrlExceptions.size() << " listed exceptions\n";
}

// The domain-to-ASCII cases are checked the way the suite checks them in a browser: as the host
// of an https URL, so that the host parser's own rules (such as a numeric last label) apply too.
TEST(UrlConformance, EveryCaseOfTheSharedDomainToAsciiSuite) {
    const auto cases = load_conformance_file("toascii.json");
    ASSERT_TRUE(cases.has_value()) << "missing " << QUORVEX_CONFORMANCE_DIR << "/url/toascii.json";
    int total = 0;
    int passed = 0;
    for (const auto& entry : *cases) {
        if (!entry.is_object()) {
            continue;
        }
        ++total;
        const auto input = entry.at("input").get<std::string>();
        // The trailing "/x" ends the host, so the host parser sees exactly the input, and a
        // rejected host makes the whole parse fail.
        const auto url = parse("https://" + input + "/x");
        const auto host = url ? std::optional(url->hostname()) : std::nullopt;
        // A null output means the input must be rejected. Comparing two optionals covers both
        // outcomes: a failed parse against a null output compares nullopt with nullopt and passes.
        const auto expected = entry.at("output").is_null()
                                  ? std::nullopt
                                  : std::optional(entry.at("output").get<std::string>());
        EXPECT_EQ(host, expected) << "input \"" << input << "\"";
        passed += host == expected ? 1 : 0;
    }
    std::cout << "Domain to ASCII conformance: " << passed << "/" << total << " passed\n";
}

// An href of nullopt means parse_href must return no value for that input and base.
struct HrefCase {
    const char* input;
    const char* base;  // nullptr for none
    std::optional<std::string> href;
};

void expect_hrefs(std::span<const HrefCase> cases) {
    for (const auto& c : cases) {
        // A null base becomes nullopt, so no string_view is ever built from a null pointer.
        const auto base = c.base ? std::optional<std::string_view>(c.base) : std::nullopt;
        EXPECT_EQ(parse_href(c.input, base), c.href)
            << "input \"" << c.input << "\" base \"" << (c.base ? c.base : "(none)") << "\"";
    }
}

// Addresses the browser itself produces or must reject.
TEST(UrlParse, AddressesTheBrowserReliesOn) {
    // These rows show that a relative input fails without a base, that scheme and host are
    // lowercased while path case is kept, and that port 443 is dropped for https but 8080 is kept
    // for http.
    const HrefCase cases[] = {
        {"quorvex://games", nullptr, "quorvex://games"},
        {"https://abc.def", nullptr, "https://abc.def/"},
        {"javascript:alert(1)", nullptr, "javascript:alert(1)"},
        // "alert(1)" is read as a port, and it is not a number.
        {"https://javascript:alert(1)", nullptr, std::nullopt},
        {"abc", nullptr, std::nullopt},
        {"../legal/terms-of-service.html", nullptr, std::nullopt},
        {"../legal/terms-of-service.html", "app://localhost/",
         "app://localhost/legal/terms-of-service.html"},
        {"../../../legal/./x.html?q#f", "app://localhost/a/b/", "app://localhost/legal/x.html?q#f"},
        {"about:blank", nullptr, "about:blank"},
        {"HTTPS://EXAMPLE.COM:443/A?B#C", nullptr, "https://example.com/A?B#C"},
        {"http://example.com:8080", nullptr, "http://example.com:8080/"},
        {"x", "not a url", std::nullopt},
    };
    expect_hrefs(cases);
}

TEST(UrlParse, ComponentsOfANonSpecialUrlWithOpaqueHost) {
    // "quorvex" is not a special scheme, so the host is kept as written, the path is empty rather
    // than "/", and the origin serializes as "null".
    const auto url = parse("quorvex://games");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->protocol(), "quorvex:");
    EXPECT_EQ(url->host, "games");
    EXPECT_EQ(url->pathname(), "");
    EXPECT_FALSE(url->has_opaque_path());
    EXPECT_EQ(url->origin(), "null");

    // With no "//" after the colon the rest becomes an opaque path and there is no host at all.
    const auto script = parse("javascript:alert(1)");
    ASSERT_TRUE(script.has_value());
    EXPECT_TRUE(script->has_opaque_path());
    EXPECT_EQ(script->host, std::nullopt);
    EXPECT_EQ(script->pathname(), "alert(1)");
}

// The shared suite has no file URLs, so their drive-letter and host quirks are covered here.
TEST(UrlParse, FileUrls) {
    // Rows with a file base show drive letters, written with "|" or ":", being normalized and kept
    // from the base when a rooted path or ".." would otherwise drop them.
    const HrefCase cases[] = {
        {"file:///foo/bar.txt", nullptr, "file:///foo/bar.txt"},
        {"file://localhost", nullptr, "file:///"},
        {"file://localhost/test", nullptr, "file:///test"},
        {"file://LOCALHOST/test", nullptr, "file:///test"},
        {"file://test", nullptr, "file://test/"},
        {"file://spider///", nullptr, "file://spider///"},
        {"file:/.//p", nullptr, "file:////p"},
        {"file:///./y:", nullptr, "file:///y:"},
        {"file://localhost//a//../..//foo", nullptr, "file://///foo"},
        {"file://example.net/C:/", nullptr, "file://example.net/C:/"},
        {"file://[1::8]/C:/", nullptr, "file://[1::8]/C:/"},
        {"file://C|/x", nullptr, "file:///C:/x"},
        {"file:/C|/", nullptr, "file:///C:/"},
        {"file:///C:/../..", nullptr, "file:///C:/"},
        {"file:///C%3A/", nullptr, "file:///C%3A/"},
        {"file://a%C2%ADb/p", nullptr, "file://ab/p"},
        {"file://a b/", nullptr, std::nullopt},
        {"file:..", "http://www.example.com/test", "file:///"},
        {"file:a", "http://www.example.com/test", "file:///a"},
        {"file:c:\\foo\\bar.html", "file:///base/dir/page", "file:///c:/foo/bar.html"},
        {"  File:c|////foo\\bar.html", "file:///base/dir/page", "file:///c:////foo/bar.html"},
        {"C|/foo/bar", "file:///base/dir/page", "file:///C:/foo/bar"},
        {"/C|\\foo\\bar", "file:///base/dir/page", "file:///C:/foo/bar"},
        {"//C|/foo/bar", "file:///base/dir/page", "file:///C:/foo/bar"},
        {"//server/file", "file:///base/dir/page", "file://server/file"},
        {"\\\\server\\file", "file:///base/dir/page", "file://server/file"},
        {"test", "file:///base/dir/page", "file:///base/dir/test"},
        {"file:test", "file:///base/dir/page", "file:///base/dir/test"},
        {"?x", "file:///base/dir/page", "file:///base/dir/page?x"},
        {"//", "file:///base/dir/page", "file:///"},
        {"///test", "file:///base/dir/page", "file:///test"},
        {"C|", "file://host/dir/file", "file://host/C:"},
        {"C|#", "file://host/dir/file", "file://host/C:#"},
        {"/c|/foo/bar", "file:///c:/baz/qux", "file:///c:/foo/bar"},
        {"/c:/foo/bar", "file://host/path", "file://host/c:/foo/bar"},
        // A rooted path stays on the drive of the base, and ".." cannot climb above it.
        {"/foo", "file:///C:/bar", "file:///C:/foo"},
        {"../../../x", "file:///C:/a/b", "file:///C:/x"},
    };
    expect_hrefs(cases);
}

TEST(UrlParse, PathAndDotSegments) {
    // Encoded dots count as dot segments, while an encoded slash does not split a segment. A
    // backslash is a separator only for special schemes, as the http and sc rows show.
    const HrefCase cases[] = {
        {"http://h/a/./b/../c", nullptr, "http://h/a/c"},
        {"http://h/a/%2e/b/%2E%2e/c", nullptr, "http://h/a/c"},
        {"http://h/a/b/..", nullptr, "http://h/a/"},
        {"http://h/a/b/.", nullptr, "http://h/a/b/"},
        {"http://h/a\\b", nullptr, "http://h/a/b"},
        {"sc://h/a\\b", nullptr, "sc://h/a\\b"},
        {"http://h/%2e%2f", nullptr, "http://h/%2e%2f"},
        {"http://h/ä?ä#ä", nullptr, "http://h/%C3%A4?%C3%A4#%C3%A4"},
        {"http://h/'?'", nullptr, "http://h/'?%27"},
        {"sc://h/'?'", nullptr, "sc://h/'?'"},
        {"sc:/..//p", nullptr, "sc:/.//p"},
        {"sc:a b", nullptr, "sc:a b"},
        // A space just before "?" or "#" in an opaque path is encoded, so that emptying the
        // query or fragment later cannot leave a trailing space that a reparse would strip.
        {"sc:a ?b", nullptr, "sc:a%20?b"},
        {"javascript:alert(1) #x", nullptr, "javascript:alert(1)%20#x"},
        {"sc:\x01\x7f", nullptr, "sc:%01%7F"},
    };
    expect_hrefs(cases);
}

TEST(UrlParse, CredentialsAndPorts) {
    // Ports run from 0 to 65535, and leading zeros are allowed, so the long zero run reads as 80
    // and is dropped as http's default. https and the unknown scheme sc keep port 80.
    const HrefCase cases[] = {
        {"http://user:pa:ss@h/", nullptr, "http://user:pa%3Ass@h/"},
        {"http://a@b@h/", nullptr, "http://a%40b@h/"},
        {"http://:@h/", nullptr, "http://h/"},
        {"http://user@/", nullptr, std::nullopt},
        {"http://h:65535/", nullptr, "http://h:65535/"},
        {"http://h:65536/", nullptr, std::nullopt},
        {"http://h:0000000000000000080/", nullptr, "http://h/"},
        {"https://h:80/", nullptr, "https://h:80/"},
        {"ws://h:80/", nullptr, "ws://h/"},
        {"sc://h:80/", nullptr, "sc://h:80/"},
        {"http://h:/", nullptr, "http://h/"},
        {"sc://:1/", nullptr, std::nullopt},
    };
    expect_hrefs(cases);
}

TEST(UrlParse, InternationalHostsWithPunctuation) {
    // Hosts with punctuation that is not forbidden still go through Punycode, as the expected
    // "xn--" forms show.
    const HrefCase cases[] = {
        {"http://\u00FC!/", nullptr, "http://xn--!-dha/"},
        {"http://\u3231/", nullptr, "http://xn--()-z88d/"},
        {"http://)-\uFEFF/", nullptr, "http://)-/"},
        {"http://\u0C95\u0CF3/", nullptr, "http://xn--nsc2q/"},
    };
    expect_hrefs(cases);
    // A blob URL takes its origin from the URL in its path, so the host here is serialized in its
    // ASCII form.
    const auto blob = parse("blob:http://\u3231/");
    ASSERT_TRUE(blob.has_value());
    EXPECT_EQ(blob->origin(), "http://xn--()-z88d");
}

// Opaque-path bases, the bidi rule, Punycode errors and dot segments, at the edges where they
// are easy to get wrong.
TEST(UrlParse, EdgesOfBasesHostsAndPaths) {
    // The two xn-- and Arabic-digit rows must all be rejected by the host parser rather than
    // passed through.
    const HrefCase cases[] = {
        {"w#", "sc:x", std::nullopt},  // an opaque-path base takes a fragment only
        {"#f", "sc:x", "sc:x#f"},
        {"http://a\u0627/", nullptr, std::nullopt},
        {"http://\u0661/", nullptr, std::nullopt},
        {"http://xn--a-/", nullptr, std::nullopt},
        {"http://h/a/.b/..", nullptr, "http://h/a/"},
        {"a:/..", nullptr, "a:/"},
        {"a: ?", nullptr, "a:%20?"},
    };
    expect_hrefs(cases);
}

// Every href the parser produces must parse again to itself, for any input at all; the inputs
// are built from the pieces that steer the state machine, plus bytes that are not valid UTF-8.
TEST(UrlParse, ArbitraryInputNeverCrashesAndHrefsAreStable) {
    // Each piece is joined whole, so multibyte pieces and the broken UTF-8 bytes stay intact or
    // broken exactly as written.
    const std::string_view pieces[] = {
        "http:",  "file:", "sc:",       "/",        "\\",           "//",  ":",   "@",
        "[",      "]",     "::",        ".",        "..",           "%2e", "%",   "?",
        "#",      "C|",    "c:",        "xn--",     "0x",           "1",   "255", "a",
        "B",      "ß",     "\xff",      "\xe2\x82", "\xed\xa0\x80", " ",   "\t",  "\x01",
        "\u200d", "。",    "localhost", "-",        "ab--c"};
    // A fixed seed makes the xorshift sequence, and so every input, the same on each run, so any
    // failure can be reproduced from its printed input.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const auto base = parse("http://example.org/dir/file?q#f");
    ASSERT_TRUE(base.has_value());
    for (int round = 0; round < 20000; ++round) {
        std::string input;
        // From zero to eleven pieces; zero pieces gives an empty input, which is parsed like any
        // other.
        const auto length = next() % 12;
        for (std::uint64_t i = 0; i < length; ++i) {
            input += pieces[next() % std::size(pieces)];
        }
        // Even rounds resolve against the base and odd rounds parse on their own, so both paths
        // through the parser are exercised.
        const auto url = parse(input, round % 2 == 0 ? &*base : nullptr);
        // Rejection is an allowed outcome here; only a crash or an unstable href counts as a
        // failure.
        if (!url) {
            continue;
        }
        // The href is reparsed with no base, so it must be absolute and complete by itself.
        const auto again = parse(url->href());
        EXPECT_TRUE(again.has_value()) << "\"" << input << "\" gave \"" << url->href() << "\"";
        if (!again.has_value()) {
            continue;
        }
        // The second href must match the first exactly, which catches any serialization that a
        // reparse would change.
        EXPECT_EQ(again->href(), url->href()) << "input \"" << input << "\"";
    }
}

}  // namespace
}  // namespace quorvex::url
