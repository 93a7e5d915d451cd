#pragma once

// Reading the web-platform URL conformance data (tests/data/url), shared by the URL tests and
// the URL benchmark. QUORVEX_CONFORMANCE_DIR names the data folder.

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace quorvex::test {

// The test data writes unpaired UTF-16 surrogates as \uD800-style escapes. A page script's URL
// constructor turns those into U+FFFD before parsing, and the JSON reader rejects them, so they
// are rewritten here the same way.
inline std::string replace_lone_surrogate_escapes(const std::string& text) {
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

inline std::optional<nlohmann::json> load_conformance_file(const std::string& name) {
    std::ifstream file(std::string(QUORVEX_CONFORMANCE_DIR) + "/url/" + name);
    if (!file) {
        return std::nullopt;
    }
    std::stringstream contents;
    contents << file.rdbuf();
    return nlohmann::json::parse(replace_lone_surrogate_escapes(contents.str()));
}

}  // namespace quorvex::test
