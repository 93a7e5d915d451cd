#include "core/url/url.hpp"

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvex::url {
namespace {

using nlohmann::json;

// The test data writes unpaired UTF-16 surrogates as \uD800-style escapes. A page script's URL
// constructor turns those into U+FFFD before parsing, and the JSON reader rejects them, so they
// are rewritten here the same way.
std::string replace_lone_surrogate_escapes(const std::string& text) {
    const auto escape_value = [&](std::size_t at) -> int {
        if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
            return -1;
        }
        return std::stoi(text.substr(at + 2, 4), nullptr, 16);
    };
    const auto is_high = [](int v) { return v >= 0xD800 && v <= 0xDBFF; };
    const auto is_low = [](int v) { return v >= 0xDC00 && v <= 0xDFFF; };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            out += "\\\\";  // an escaped backslash, never the start of \u
            ++i;
            continue;
        }
        const int value = escape_value(i);
        if (is_high(value) && is_low(escape_value(i + 6))) {
            out.append(text, i, 12);
            i += 11;
        } else if (is_high(value) || is_low(value)) {
            out += "\\uFFFD";
            i += 5;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::optional<json> load_conformance_file(const std::string& name) {
    std::ifstream file(std::string(QUORVEX_CONFORMANCE_DIR) + "/url/" + name);
    if (!file) {
        return std::nullopt;
    }
    std::stringstream contents;
    contents << file.rdbuf();
    return json::parse(replace_lone_surrogate_escapes(contents.str()));
}

// Cases that this implementation cannot pass, by input, each with the reason. Keep it short.
const std::set<std::string> kKnownUrlExceptions = {};

struct Component {
    const char* key;
    std::string (*get)(const Url&);
};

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
    std::optional<Url> base;
    if (entry.contains("base") && entry.at("base").is_string()) {
        base = parse(entry.at("base").get<std::string>());
        if (!base) {
            return "base does not parse";
        }
    }
    const auto url = parse(input, base ? &*base : nullptr);
    const bool expect_failure = entry.value("failure", false);
    if (expect_failure || !url) {
        return expect_failure == !url.has_value()
                   ? ""
                   : (url ? "parsed as " + url->href() + " but should fail" : "failed to parse");
    }
    std::string problems;
    for (const auto& component : kComponents) {
        if (!entry.contains(component.key)) {
            continue;
        }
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
    ASSERT_TRUE(cases.has_value()) << "missing " << QUORVEX_CONFORMANCE_DIR
                                   << "/url/urltestdata.json; the URL conformance suite must be "
                                      "present next to the repository";
    int total = 0;
    int passed = 0;
    for (const auto& entry : *cases) {
        if (!entry.is_object()) {
            continue;  // a comment line
        }
        const auto input = entry.at("input").get<std::string>();
        if (kKnownUrlExceptions.contains(input)) {
            continue;
        }
        ++total;
        const std::string problems = check_url_case(entry);
        EXPECT_EQ(problems, "") << "input \"" << input << "\" base "
                                << entry.value("base", json()).dump();
        passed += problems.empty() ? 1 : 0;
    }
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
        const auto url = parse("https://" + input + "/x");
        const auto host = url ? std::optional(url->hostname()) : std::nullopt;
        const auto expected = entry.at("output").is_null()
                                  ? std::nullopt
                                  : std::optional(entry.at("output").get<std::string>());
        EXPECT_EQ(host, expected) << "input \"" << input << "\"";
        passed += host == expected ? 1 : 0;
    }
    std::cout << "Domain to ASCII conformance: " << passed << "/" << total << " passed\n";
}

}  // namespace
}  // namespace quorvex::url
